// A GTK module that the first-session test loads into the installed programs
// (GTK_MODULES) so that it can click where a user would: asked, it writes
// where each shown widget of the program's windows lies on the screen, and
// what it says. It only looks; it never acts on a widget.
//
// The test writes a number into $FS_MAP.ask; within 100 ms each program
// with the module writes $FS_MAP.<pid> (through a temporary and a rename):
// a line "serial <number>", then one line per shown widget, tab-separated:
//   <type> <text> <x> <y> <width> <height> <window title> <active> <tooltip>
// in root-window pixels; text is a label's, an entry's or a text view's text
// (for a button or a menu item the text of its label, for an item of a combo
// box's list the row's text, for an image of the stock its stock id, for a
// list row its first column's), with "\n" and "\t" written as \n and \t;
// active is 1 for a pressed toggle or a ticked menu item, else 0. A list's
// rows follow the list as the type "row".
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string escaped(const char *t)
{
    std::string s;
    for (const char *p = t ? t : ""; *p; ++p) {
        if (*p == '\n')
            s += "\\n";
        else if (*p == '\t')
            s += "\\t";
        else if (*p == '\\')
            s += "\\\\";
        else
            s += *p;
    }
    return s;
}

const char *first_label(GtkWidget *w)
{
    if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    const char *found = nullptr;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l && !found; l = l->next) found = first_label(GTK_WIDGET(l->data));
    g_list_free(kids);
    return found;
}

std::string text_of(GtkWidget *w)
{
    if (GTK_IS_LABEL(w)) return escaped(gtk_label_get_text(GTK_LABEL(w)));
    if (GTK_IS_ENTRY(w)) return escaped(gtk_entry_get_text(GTK_ENTRY(w)));
    if (GTK_IS_TEXT_VIEW(w)) {
        GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
        GtkTextIter s, e;
        gtk_text_buffer_get_bounds(b, &s, &e);
        gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
        std::string r = escaped(t);
        g_free(t);
        return r;
    }
    if (GTK_IS_COMBO_BOX(w)) {
        gchar *t = gtk_combo_box_get_active_text(GTK_COMBO_BOX(w));
        std::string r = escaped(t);
        g_free(t);
        return r;
    }
    if (GTK_IS_IMAGE(w) && gtk_image_get_storage_type(GTK_IMAGE(w)) == GTK_IMAGE_STOCK) {
        // a message box's icon: gtk-dialog-info, -warning, -error, -question
        gchar *id = nullptr;
        gtk_image_get_stock(GTK_IMAGE(w), &id, nullptr);
        return escaped(id);
    }
    if (GTK_IS_MENU_ITEM(w) && GTK_IS_CELL_VIEW(gtk_bin_get_child(GTK_BIN(w)))) {
        // a combo box's list: the row's text, as its cell view shows it
        GtkCellView *v = GTK_CELL_VIEW(gtk_bin_get_child(GTK_BIN(w)));
        GtkTreeModel *model = gtk_cell_view_get_model(v);
        GtkTreePath *path = gtk_cell_view_get_displayed_row(v);
        GtkTreeIter it;
        std::string r;
        if (model && path && gtk_tree_model_get_iter(model, &it, path) &&
            gtk_tree_model_get_column_type(model, 0) == G_TYPE_STRING) {
            gchar *t = nullptr;
            gtk_tree_model_get(model, &it, 0, &t, -1);
            r = escaped(t);
            g_free(t);
        }
        if (path) gtk_tree_path_free(path);
        return r;
    }
    if (GTK_IS_BUTTON(w) || GTK_IS_MENU_ITEM(w)) return escaped(first_label(w));
    return "";
}

int active_of(GtkWidget *w)
{
    if (GTK_IS_TOGGLE_BUTTON(w)) return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? 1 : 0;
    if (GTK_IS_CHECK_MENU_ITEM(w)) return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)) ? 1 : 0;
    return 0;
}

struct walk {
    std::ostringstream out;
    GtkWidget *top = nullptr;
    int ox = 0, oy = 0;
    std::string title;
};

void line(walk &k, const char *type, const std::string &text, int x, int y, int w, int h, int active,
          const char *tip)
{
    k.out << type << '\t' << text << '\t' << x << '\t' << y << '\t' << w << '\t' << h << '\t' << k.title
          << '\t' << active << '\t' << escaped(tip) << '\n';
}

void rows_of(walk &k, GtkCList *cl)
{
    if (!cl->clist_window) return;
    int x = 0, y = 0, w = 0, h = 0;
    gdk_window_get_origin(cl->clist_window, &x, &y);
    gdk_drawable_get_size(cl->clist_window, &w, &h);
    for (int r = 0; r < cl->rows; ++r) {
        const int top = cl->row_height * r + (r + 1) + cl->voffset;  // one pixel between rows
        if (top + cl->row_height <= 0 || top >= h) continue;
        gchar *t = nullptr;
        gtk_clist_get_text(cl, r, 0, &t);
        line(k, "row", escaped(t), x, y + top, w, cl->row_height, 0, nullptr);
    }
}

void visit(GtkWidget *w, gpointer data)
{
    walk &k = *static_cast<walk *>(data);
    if (!GTK_WIDGET_MAPPED(w)) return;
    int x = 0, y = 0;
    if (gtk_widget_translate_coordinates(w, k.top, 0, 0, &x, &y)) {
        GtkTooltipsData *tip = gtk_tooltips_data_get(w);
        line(k, G_OBJECT_TYPE_NAME(w), text_of(w), k.ox + x, k.oy + y, w->allocation.width,
             w->allocation.height, active_of(w), tip ? tip->tip_text : nullptr);
    }
    if (GTK_IS_CLIST(w)) rows_of(k, GTK_CLIST(w));
    if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), visit, data);
}

std::string map_text(long serial)
{
    walk k;
    k.out << "serial " << serial << '\n';
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next) {
        GtkWidget *top = GTK_WIDGET(l->data);
        if (!GTK_WIDGET_MAPPED(top) || !top->window) continue;
        k.top = top;
        gdk_window_get_origin(top->window, &k.ox, &k.oy);
        k.title = escaped(gtk_window_get_title(GTK_WINDOW(top)));
        line(k, "window", k.title, k.ox, k.oy, top->allocation.width, top->allocation.height, 0, nullptr);
        gtk_container_forall(GTK_CONTAINER(top), visit, &k);
    }
    g_list_free(tops);
    return k.out.str();
}

long answered = -1;

gboolean look(gpointer)
{
    const char *base = std::getenv("FS_MAP");
    if (!base) return FALSE;
    std::ifstream ask(std::string(base) + ".ask");
    long serial = -1;
    if (!(ask >> serial) || serial == answered) return TRUE;
    answered = serial;
    const std::string path = std::string(base) + "." + std::to_string(getpid());
    const std::string text = map_text(serial);
    std::FILE *f = std::fopen((path + ".tmp").c_str(), "w");
    if (!f) return TRUE;
    std::fputs(text.c_str(), f);
    if (std::fclose(f) == 0) std::rename((path + ".tmp").c_str(), path.c_str());
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***);
extern "C" G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***)
{
    g_timeout_add(100, look, nullptr);
}
