// The file chooser of the GTK programs.
#include "velmol/core/gtk/file_chooser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"

namespace velmol {

namespace {

// The stand-in for the chooser a window test installs, with its data.
struct dialog_runner {
    file_dialog_runner run = nullptr;
    void *data = nullptr;
} test_runner;

}  // namespace

void set_file_dialog_runner(file_dialog_runner runner, void *data)
{
    test_runner.run = runner;
    test_runner.data = data;
}

void call_file_dialog_callback(GtkTreeSelection *selection, gpointer dialog)
{
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
    gchar *ext = nullptr;
    gtk_tree_model_get(model, &iter, 1, &ext, -1);
    if (!ext) return;
    g_object_set_data_full(G_OBJECT(dialog), velmol::object_key::extension, g_strdup(ext), g_free);
    gchar *current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (current) {
        std::string name = file_type_changed_name(current, ext);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
        g_free(current);
    }
    g_free(ext);
}

namespace {

void add_type_list(GtkWidget *dialog, const file_dialog_kind *k)
{
    GtkWidget *expander = gtk_expander_new("Select File Type");
    gtk_expander_set_expanded(GTK_EXPANDER(expander), FALSE);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_ETCHED_IN);
    gtk_widget_set_size_request(scroll, -1, 150);
    GtkListStore *store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (int i = 0; i < k->nr_types; i++) {
        GtkTreeIter it;
        gtk_list_store_append(store, &it);
        gtk_list_store_set(store, &it, 0, k->type_names[i], 1, k->extensions[i], -1);
    }
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    const char *heads[2] = {"File Type", "Extension"};
    for (int c = 0; c < 2; c++) {
        GtkCellRenderer *r = gtk_cell_renderer_text_new();
        gtk_tree_view_append_column(
            GTK_TREE_VIEW(view), gtk_tree_view_column_new_with_attributes(heads[c], r, "text", c, nullptr));
    }
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_SINGLE);
    g_signal_connect(sel, "changed", G_CALLBACK(call_file_dialog_callback), dialog);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_container_add(GTK_CONTAINER(expander), scroll);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), expander);
    g_object_set_data(G_OBJECT(dialog), velmol::object_key::type_list, view);
    gtk_widget_show_all(expander);
}

void find_name_entry(GtkWidget *w, gpointer found)
{
    GtkWidget **out = static_cast<GtkWidget **>(found);
    if (*out) return;
    if (GTK_IS_ENTRY(w) && std::strcmp(G_OBJECT_TYPE_NAME(w), "GtkFileChooserEntry") == 0) {
        *out = w;
        return;
    }
    if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), find_name_entry, found);
}

// When the list selects a file by itself (the first one, once the folder
// is read) its name fills the Location field with the cursor in front of
// it, and a name the user types would be glued to its front. The name the
// list put there is selected instead, so that typing replaces it; a name
// being typed (the cursor after it) is left as it is.
void selection_replaceable(GtkFileChooser *chooser, gpointer)
{
    GtkWidget *entry = nullptr;
    find_name_entry(GTK_WIDGET(chooser), &entry);
    if (!entry) return;
    gchar *file = gtk_file_chooser_get_filename(chooser);
    if (!file) return;
    gchar *base = g_path_get_basename(file);
    gchar *shown = g_filename_display_name(base);
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    int start = 0, end = 0;
    if (std::strcmp(text, shown) == 0 && gtk_editable_get_position(GTK_EDITABLE(entry)) == 0 &&
        !gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end))
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    g_free(shown);
    g_free(base);
    g_free(file);
}

void set_dialog_icon(GtkWidget *dialog)
{
    const char *root = std::getenv("VEL_ROOT");
    if (!root) return;
    std::string icon = std::string(root) + "/VELMOL/data/vel.ico";
    if (access(icon.c_str(), R_OK) != 0) return;
    GdkPixbuf *pix = gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
    if (!pix) return;
    gtk_window_set_icon(GTK_WINDOW(dialog), pix);
    g_object_unref(pix);
}

}  // namespace

int call_file_dialog(int kind, char *path, size_t path_size, GtkWidget *parent, char *name)
{
    const file_dialog_kind *k = file_dialog_kind_info(kind);
    if (!k) return FILE_DIALOG_CANCEL;
    file_dialog_open_folder();
    file_dialog_take_name(name);

    GtkFileChooserAction action = k->action == FD_SAVE     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : k->action == FD_FOLDER ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
    // GTK enters the chosen file among the recently used ones in the user's
    // data folder (~/.local/share) but does not make that folder, which a new
    // account lacks: its warning would greet a new user's first save. Made as
    // the base-directory rules ask, for the user alone.
    g_mkdir_with_parents(g_get_user_data_dir(), 0700);
    GtkWidget *top = get_toplevel_widget(parent);
    GtkWidget *dialog =
        gtk_file_chooser_dialog_new(k->title, (top && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr, action,
                                    "gtk-cancel", FILE_DIALOG_CANCEL, k->accept, FILE_DIALOG_ACCEPT, nullptr);
    // the proposed name may have named another folder
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), file_dialog_last_folder().c_str());
    set_dialog_icon(dialog);
    if (k->action == FD_SAVE && name && name[0])
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name);
    for (int i = 0; i < k->nr_filters; i++) {
        GtkFileFilter *f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, k->filters[i].name);
        gtk_file_filter_add_pattern(f, k->filters[i].pattern);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
    }
    if (k->nr_types > 0) add_type_list(dialog, k);
    if (k->action != FD_SAVE)
        g_signal_connect(dialog, "selection-changed", G_CALLBACK(selection_replaceable), nullptr);

    int response =
        test_runner.run ? test_runner.run(dialog, test_runner.data) : gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == FILE_DIALOG_ACCEPT) {
        gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        const char *ext =
            static_cast<const char *>(g_object_get_data(G_OBJECT(dialog), velmol::object_key::extension));
        if (k->action == FD_FOLDER && folder && !file) file = g_strdup(folder);
        // a name that does not fit the caller's buffer is refused, not cut
        if (!file || file_dialog_accept(kind, file, folder, ext, path, path_size) != 0) {
            response = FILE_DIALOG_CANCEL;
            if (file) quick_message("The file name is too long.", k->title, QM_ERROR, parent);
        }
        g_free(file);
        g_free(folder);
    }
    gtk_widget_destroy(dialog);
    return response;
}

}  // namespace velmol
