// One run of the chooser widget: the type list renames the file, the
// accepted folder is where the next dialog opens, a proposed name with a
// folder opens there.
#include <gtest/gtest.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/tests/gui_test_util.h"
#include "velmol/core/gtk/tests/typed_keys.h"

using namespace velmol;
using namespace guitest;

namespace {

struct run_state {
    std::string folder_seen, file_seen, title;
    std::function<int(GtkWidget *)> act;
};

std::string chooser_file(GtkWidget *dialog)
{
    gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    std::string s = f ? f : "";
    g_free(f);
    return s;
}

int runner(GtkWidget *dialog, void *data)
{
    run_state *s = static_cast<run_state *>(data);
    gtk_widget_show(dialog);
    pump();
    gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    s->folder_seen = folder ? folder : "";
    g_free(folder);
    s->title = gtk_window_get_title(GTK_WINDOW(dialog));
    int r = s->act(dialog);
    gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    s->file_seen = file ? file : "";
    g_free(file);
    return r;
}

}  // namespace

TEST(FileChooserWidget, TypeListRenamesAndTheAcceptedFolderIsKept)
{
    char tmpl[] = "/tmp/vel-fcw-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    run_state s;
    set_file_dialog_runner(runner, &s);

    // Export, proposed name with its folder, "Coordinates" chosen in the list
    std::string proposed = dir + "/water.inp";
    char name[256];
    std::strcpy(name, proposed.c_str());
    std::string renamed = dir + "/water.coord";
    s.act = [&](GtkWidget *dialog) {
        GtkWidget *view = GTK_WIDGET(g_object_get_data(G_OBJECT(dialog), velmol::object_key::type_list));
        EXPECT_NE(view, nullptr);
        if (!view) return FILE_DIALOG_CANCEL;
        // the chooser takes its folder from the main loop; the rename needs it
        EXPECT_TRUE(loop_until([&] {
            pump();
            return chooser_file(dialog) == proposed;
        }));
        GtkTreePath *row = gtk_tree_path_new_from_string("0");  // Coordinates
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), row);
        gtk_tree_path_free(row);
        EXPECT_TRUE(loop_until([&] {
            pump();
            return chooser_file(dialog) == renamed;
        }));
        return FILE_DIALOG_ACCEPT;
    };
    char path[512] = "";
    EXPECT_EQ(call_file_dialog(9, path, sizeof path, nullptr, name), FILE_DIALOG_ACCEPT);
    EXPECT_STREQ(name, "water.inp");
    EXPECT_EQ(s.title, "Export");
    EXPECT_EQ(s.folder_seen, dir);
    EXPECT_EQ(std::string(path), dir + "/water.coord");

    // the next dialog, of another kind, opens where the last one was accepted
    s.act = [](GtkWidget *) { return FILE_DIALOG_CANCEL; };
    std::strcpy(path, "kept");
    EXPECT_EQ(call_file_dialog(1, path, sizeof path, nullptr, nullptr), FILE_DIALOG_CANCEL);
    EXPECT_EQ(s.folder_seen, dir);
    EXPECT_STREQ(path, "kept");

    // Capture with the bare name shot and no type chosen
    std::strcpy(name, "shot");
    s.act = [](GtkWidget *) { return FILE_DIALOG_ACCEPT; };
    EXPECT_EQ(call_file_dialog(7, path, sizeof path, nullptr, name), FILE_DIALOG_ACCEPT);
    EXPECT_EQ(std::string(path), dir + "/shot.jpg");

    // a proposed name with folders opens in them with the bare name
    std::string sub = dir + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::strcpy(name, (sub + "/x.vlb").c_str());
    s.act = [](GtkWidget *) { return FILE_DIALOG_CANCEL; };
    call_file_dialog(3, path, sizeof path, nullptr, name);
    EXPECT_EQ(s.folder_seen, sub);
    EXPECT_EQ(s.file_seen, sub + "/x.vlb");
    EXPECT_STREQ(name, "x.vlb");

    set_file_dialog_runner(nullptr, nullptr);
    rmdir(sub.c_str());
    rmdir(dir.c_str());
}

namespace {

// Keys typed on the dialog, each a press and a release routed to the focus
// widget as the keyboard would send them; '\n' is Return.
void type_on_dialog(GtkWidget *window, const std::string &text)
{
    for (char ch : text) {
        guint keyval = ch == '\n' ? GDK_Return : gdk_unicode_to_keyval((guchar)ch);
        guitest::send_key(window, keyval);
        pump();
    }
}

void note_response(GtkDialog *, gint response, gpointer seen)
{
    *static_cast<int *>(seen) = response;
}

}  // namespace

// The open dialogs (the builder's and the viewer's File/Open, Import, and
// Browse's input file): the list selects its first file by itself once the
// folder is read, and its name stands in the name field. A name the user
// then types, bare or with its folder, replaces it, and Return opens it.
TEST(FileChooserWidget, ATypedNameReplacesThePreselectedOne)
{
    char tmpl[] = "/tmp/vel-fct-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // the first dialog opens where the save of this one is accepted
    char name[512];
    std::snprintf(name, sizeof name, "%s/start.vlb", dir.c_str());
    run_state s;
    set_file_dialog_runner(runner, &s);
    s.act = [](GtkWidget *) { return FILE_DIALOG_ACCEPT; };
    char path[512] = "";
    ASSERT_EQ(call_file_dialog(3, path, sizeof path, nullptr, name), FILE_DIALOG_ACCEPT);

    struct open_case {
        int kind;
        const char *ext;  // one its first filter shows
    };
    const open_case cases[] = {{0, ".vlb"}, {1, ".out"}, {5, ".inp"}, {6, ".inp"}};
    std::vector<std::string> made;
    for (const open_case &c : cases) {
        const std::string first = dir + "/methanol" + c.ext, wanted = dir + "/methylacrylate" + c.ext;
        for (const std::string &f : {first, wanted}) {
            FILE *out = std::fopen(f.c_str(), "w");
            ASSERT_NE(out, nullptr);
            std::fputs("x\n", out);
            std::fclose(out);
            made.push_back(f);
        }
        // typed with its folder, then bare (the first dialog may have had
        // the name field hidden; typing a path shows it, and so it stays)
        for (const std::string &typed : {wanted, std::string("methylacrylate") + c.ext}) {
            std::string field;
            s.act = [&](GtkWidget *dialog) {
                EXPECT_TRUE(loop_until([&] {
                    pump();
                    return chooser_file(dialog) == first;
                })) << c.kind;
                int response = 0;
                g_signal_connect(dialog, "response", G_CALLBACK(note_response), &response);
                type_on_dialog(dialog, typed);
                GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(dialog));
                if (focus && GTK_IS_ENTRY(focus)) field = gtk_entry_get_text(GTK_ENTRY(focus));
                type_on_dialog(dialog, "\n");
                EXPECT_TRUE(loop_until([&] { return response != 0; }));
                return response;
            };
            path[0] = 0;
            EXPECT_EQ(call_file_dialog(c.kind, path, sizeof path, nullptr, nullptr), FILE_DIALOG_ACCEPT)
                << c.kind << " " << typed;
            EXPECT_EQ(field, typed) << c.kind;
            EXPECT_EQ(std::string(path), wanted) << c.kind << " " << typed;
        }
        for (const std::string &f : {first, wanted}) unlink(f.c_str());
    }
    set_file_dialog_runner(nullptr, nullptr);
    rmdir(dir.c_str());
}
