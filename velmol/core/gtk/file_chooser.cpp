// The file chooser of the GTK programs.
#include "velmol/core/gtk/file_chooser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "velmol/core/gtk/dialogs.h"

namespace velmol {

namespace {

const file_filter_entry open_build_filters[] = {
    {"VELMol build file", "*.vlb"},   {"VEL input", "*.inp"},
    {"VEL output", "*.out"},          {"VEL log", "*.log"},
    {"VEL coord file", "*.coord"},    {"VELMol viewer", "*.vlm"},
    {"VELMol viewer compressed", "*.vlgz"}, {"Protein database", "*.pdb"},
    {"MOPAC", "*.mop"},               {"CAR", "*.car"},
    {"HIN", "*.hin"},                 {"All files", "*.*"},
};
const file_filter_entry open_view_filters[] = {
    {"VEL output", "*.out"},          {"VEL input", "*.inp"},
    {"VEL", "*.vel"},                 {"Coordinates", "*.coord"},
    {"VEL MORA", "*.mora"},           {"Protein database", "*.pdb"},
    {"MOPAC", "*.mop"},               {"CAR", "*.car"},
    {"Z matrix", "*.zmat"},           {"HIN", "*.hin"},
    {"VEL builder", "*.vlb"},         {"VEL log", "*.log"},
    {"VELMol viewer", "*.vlm"},       {"VELMol viewer compressed", "*.vlgz"},
    {"All files", "*.*"},
};
// The builder's save writes a Z-matrix too: a name that asks for one keeps
// its extension rather than becoming a build file.
const file_filter_entry save_build_filters[] = {
    {"VELMol build files", "*.vlb"}, {"Coordinates", "*.coord"}, {"VEL input", "*.inp"},
    {"Z-Matrix", "*.zmat"},          {"All files", "*.*"},
};
const char *const save_build_exts[] = {".vlb", ".coord", ".inp", ".zmat"};
const char *const save_build_types[] = {"VELMol build files", "Coordinates", "VEL input", "Z-Matrix"};
const file_filter_entry deck_filters[] = {{"VEL input", "*.inp"}, {"All files", "*.*"}};
const char *const deck_exts[] = {".inp"};
const char *const deck_types[] = {"VEL input"};
const file_filter_entry import_filters[] = {
    {"VEL input", "*.inp"},           {"VEL output", "*.out"},
    {"VEL log", "*.log"},             {"VEL coord file", "*.coord"},
    {"VELMol viewer", "*.vlm"},       {"VELMol viewer compressed", "*.vlgz"},
    {"VELMol build file", "*.vlb"},   {"Protein database", "*.pdb"},
    {"MOPAC", "*.mop"},               {"CAR", "*.car"},
    {"HIN", "*.hin"},                 {"All files", "*.*"},
};
const file_filter_entry jpeg_filters[] = {{"JPEG Image", "*.jpg"}, {"All files", "*.*"}};
const char *const jpeg_exts[] = {".jpg"};
const char *const jpeg_types[] = {"JPEG Image"};
const file_filter_entry movie_filters[] = {{"AVI Files", "*.avi"}, {"All files", "*.*"}};
const file_filter_entry export_filters[] = {
    {"Coordinates", "*.coord"}, {"VEL input", "*.inp"}, {"Z-Matrix", "*.zmat"},
    {"All files", "*.*"},
};
const char *const export_exts[] = {".coord", ".inp", ".zmat"};
const char *const export_types[] = {"Coordinates", "VEL input", "Z-Matrix"};

#define N(a) int(sizeof(a) / sizeof((a)[0]))

const file_dialog_kind kinds[FILE_DIALOG_KINDS] = {
    {"Open", FD_OPEN, "gtk-open", open_build_filters, N(open_build_filters), nullptr, nullptr, 0},
    {"Open", FD_OPEN, "gtk-open", open_view_filters, N(open_view_filters), nullptr, nullptr, 0},
    {nullptr, FD_OPEN, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"Save As", FD_SAVE, "gtk-save", save_build_filters, N(save_build_filters), save_build_exts,
     save_build_types, N(save_build_exts)},
    {"Save As", FD_SAVE, "gtk-ok", deck_filters, N(deck_filters), deck_exts, deck_types,
     N(deck_exts)},
    {"Import", FD_OPEN, "gtk-open", import_filters, N(import_filters), nullptr, nullptr, 0},
    {"Select Input File", FD_OPEN, "gtk-open", deck_filters, N(deck_filters), nullptr, nullptr, 0},
    {"Capture", FD_SAVE, "gtk-save", jpeg_filters, N(jpeg_filters), jpeg_exts, jpeg_types,
     N(jpeg_exts)},
    {"Movie", FD_SAVE, "gtk-save", movie_filters, N(movie_filters), nullptr, nullptr, 0},
    {"Export", FD_SAVE, "gtk-save", export_filters, N(export_filters), export_exts, export_types,
     N(export_exts)},
    {"Select Directory", FD_FOLDER, "gtk-open", nullptr, 0, nullptr, nullptr, 0},
};

#undef N

std::string &last_folder()
{
    static std::string s;
    return s;
}

file_dialog_runner test_runner = nullptr;
void *test_runner_data = nullptr;

bool is_directory(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = std::strlen(suffix);
    return n <= s.size() && s.compare(s.size() - n, n, suffix) == 0;
}

bool copy_out(const std::string &s, char *out, size_t size)
{
    if (!out || s.size() + 1 > size) return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

} // namespace

const file_dialog_kind *file_dialog_kind_info(int kind)
{
    if (kind < 0 || kind >= FILE_DIALOG_KINDS || !kinds[kind].title) return nullptr;
    return &kinds[kind];
}

int append_default_ext(int count, const char *const *extensions, char *path, size_t size,
                       const char *extension)
{
    if (!path) return -1;
    std::string p = path;
    for (int i = 0; i < count; i++)
        if (extensions[i] && ends_with(p, extensions[i])) return 0;
    const char *ext = extension ? extension : (count > 0 ? extensions[0] : nullptr);
    if (!ext) return 0;
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    p += ext;
    return copy_out(p, path, size) ? 0 : -1;
}

const std::string &file_dialog_last_folder(void) { return last_folder(); }

void set_file_dialog_last_folder(const std::string &folder) { last_folder() = folder; }

std::string file_dialog_start_folder(void)
{
    const char *pwd = std::getenv("PWD");
    if (pwd && pwd[0]) {
        if (is_directory(pwd)) return pwd;
        if (mkdir(pwd, 0700) == 0) return pwd;
    }
    const char *home = std::getenv("HOME");
    return home ? home : "/";
}

void file_dialog_take_name(char *name)
{
    if (!name || !name[0]) return;
    char *slash = std::strrchr(name, '/');
    if (!slash) return;  // in "."
    std::string dir(name, slash - name);
    std::memmove(name, slash + 1, std::strlen(slash + 1) + 1);
    if (dir == ".") return;
    if (dir.empty()) dir = "/";
    if (dir[0] != '/') {
        // the chooser wants a full folder name
        gchar *cwd = g_get_current_dir();
        dir = std::string(cwd) + "/" + dir;
        g_free(cwd);
    }
    last_folder() = dir;
}

std::string file_type_changed_name(const char *current, const char *ext)
{
    std::string base = current ? current : "";
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base.erase(0, slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    return base + (ext ? ext : "");
}

int file_dialog_accept(int kind, const char *chosen, const char *folder, const char *chosen_ext,
                       char *path, size_t size)
{
    if (folder && folder[0]) last_folder() = folder;
    const file_dialog_kind *k = file_dialog_kind_info(kind);
    std::string p = chosen ? chosen : "";
    if (!copy_out(p, path, size)) return -1;
    if (k && k->nr_types > 0)
        return append_default_ext(k->nr_types, k->extensions, path, size, chosen_ext);
    return 0;
}

void set_file_dialog_runner(file_dialog_runner runner, void *data)
{
    test_runner = runner;
    test_runner_data = data;
}

void call_file_dialog_callback(GtkTreeSelection *selection, gpointer dialog)
{
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
    gchar *ext = nullptr;
    gtk_tree_model_get(model, &iter, 1, &ext, -1);
    if (!ext) return;
    g_object_set_data_full(G_OBJECT(dialog), "extension", g_strdup(ext), g_free);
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
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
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
            GTK_TREE_VIEW(view),
            gtk_tree_view_column_new_with_attributes(heads[c], r, "text", c, nullptr));
    }
    GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_SINGLE);
    g_signal_connect(sel, "changed", G_CALLBACK(call_file_dialog_callback), dialog);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_container_add(GTK_CONTAINER(expander), scroll);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), expander);
    g_object_set_data(G_OBJECT(dialog), "type_list", view);
    gtk_widget_show_all(expander);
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

} // namespace

int call_file_dialog(int kind, char *path, size_t path_size, GtkWidget *parent, char *name)
{
    const file_dialog_kind *k = file_dialog_kind_info(kind);
    if (!k) return FILE_DIALOG_CANCEL;
    if (last_folder().empty() || !is_directory(last_folder()))
        last_folder() = file_dialog_start_folder();
    file_dialog_take_name(name);

    GtkFileChooserAction action = k->action == FD_SAVE     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : k->action == FD_FOLDER ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget *top = get_toplevel_widget(parent);
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        k->title, (top && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr, action, "gtk-cancel",
        FILE_DIALOG_CANCEL, k->accept, FILE_DIALOG_ACCEPT, nullptr);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), last_folder().c_str());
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

    int response = test_runner ? test_runner(dialog, test_runner_data)
                               : gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == FILE_DIALOG_ACCEPT) {
        gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        const char *ext = static_cast<const char *>(g_object_get_data(G_OBJECT(dialog), "extension"));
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

} // namespace velmol
