// The builder's files and jobs: opening, importing and browsing molecule
// files, the Quit question, File/Open Recent, the Calculation menu's job
// entries with their starters and the job output window, Help/Contents.
#include "velmol/builder/gtk/builder_files.h"
#include "velmol/builder/gtk/builder_palettes.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "velmol/core/autodetect.h"
#include "velmol/builder/gtk/builder_commands.h"
#include "velmol/core/build_files.h"
#include "velmol/builder/calc_menu.h"
#include "velmol/builder/clipboard.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/gtk/object_keys.h"
#include "util/indexes.h"
#include "velmol/core/job_files.h"
#include "velmol/core/gtk/job_output.h"
#include "velmol/core/glib/child_run.h"
#include "velmol/core/launcher.h"
#include "velmol/core/message.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/topology.h"
#include "velmol/core/traj_grid.h"

namespace velmol {
namespace builder_gtk {

namespace {

// What this part of the window keeps (object data of the window, freed
// with it).
struct files_state {
    std::vector<GtkWidget *> job_items;  // entries the Calculation menu added
    std::string import_file;             // the import entry's text when the palette has none
    // The job output window. Kept here rather than in the molecule, which
    // New and Open replace: the window clears this slot when it goes, so
    // the slot lives as long as the builder window and takes it along.
    void *output_window = nullptr;
    ~files_state()
    {
        if (output_window) gtk_widget_destroy(GTK_WIDGET(output_window));
    }
};

files_state *state_of(builder_win *b)
{
    auto *s =
        static_cast<files_state *>(g_object_get_data(G_OBJECT(b->window), velmol::object_key::files_state));
    if (!s) {
        s = new files_state;
        g_object_set_data_full(G_OBJECT(b->window), velmol::object_key::files_state, s,
                               [](gpointer p) { delete static_cast<files_state *>(p); });
    }
    return s;
}

GtkItemFactory *factory_of(builder_win *b)
{
    return static_cast<GtkItemFactory *>(
        g_object_get_data(G_OBJECT(b->window), velmol::object_key::item_factory));
}

void box(builder_win *b, const char *title, int type, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void box(builder_win *b, const char *title, int type, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    gchar *text = g_strdup_vprintf(fmt, ap);
    va_end(ap);
    quick_message(text, title, type, b->window);
    g_free(text);
}

bool has_ext(const char *path, const char *ext)
{
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    return dot && std::strcmp(dot, ext) == 0;
}

GtkWidget *import_entry(builder_win *b)
{
    return static_cast<GtkWidget *>(
        g_object_get_data(G_OBJECT(b->window), velmol::object_key::entry_import_file));
}

void set_import_entry(builder_win *b, const char *text)
{
    state_of(b)->import_file = text ? text : "";
    if (GtkWidget *e = import_entry(b)) gtk_entry_set_text(GTK_ENTRY(e), text ? text : "");
}

std::string import_entry_text(builder_win *b)
{
    if (GtkWidget *e = import_entry(b)) return gtk_entry_get_text(GTK_ENTRY(e));
    return state_of(b)->import_file;
}

// The unsaved-changes question unless it was asked already: 1 to go on.
int may_replace(builder_win *b, int asked)
{
    return asked || unsaved_question(b);
}

}  // namespace

// remember: the path is a build file that was read, so it goes into the
// recent-files list; a name made up for a converted file names nothing on
// disk yet.
int replace_bmodel(builder_win *b, bmodel *r, int bonds, int sybyl, int uff, const char *path, int remember)
{
    if (!r) return 0;
    // standard input names no file a Save could write back to
    if (std::strcmp(path, "-") == 0) {
        path = "untitled";
        remember = 0;
    }
    if (r->nr_atoms == 0) {
        box(b, "Read", QM_ERROR, "No atoms found in file\n %s\nYou may try to import it.", path);
        destroy_bmodel(r);
        return 0;
    }
    if (std::strlen(path) >= sizeof b->md.file_name) {
        // a cut name would make the next Save write somewhere else
        quick_message("The file name is too long.", "Read", QM_ERROR, b->window);
        destroy_bmodel(r);
        return 0;
    }
    std::string warn;
    if (!bonds) warn = "Connectivity inforamtion missing!\n";
    if (!sybyl) warn += "Sybyl5.2 Force Field symbols missing!\n";
    if (!uff) warn += "Universal Force Field symbols missing!\n";
    if (!warn.empty()) quick_message(warn.c_str(), "Read", QM_WARNING, b->window);
    keep_display(r, mol(b));
    r->build->types_unknown = (sybyl ? 0 : 1) | (uff ? 0 : 2);
    // the new undo list is announced with the molecule
    builder_edit::held once(b->edit);
    install_molecule(b, r, path);
    if (remember) update_recent_files(path);
    changed(b, DOC_MODEL);
    return 1;
}

namespace {

int ask_single_bonds(void *data, const char *text)
{
    builder_win *b = static_cast<builder_win *>(data);
    return question_dialog_2b(b->window, text, "gtk-no", 0, "gtk-yes", 1) == 1 ? 1 : 0;
}

// A read molecule becomes the palette's segment and the clipboard's content.
int import_into_clipboard(builder_win *b, model *v, int undetermined)
{
    // The side frame's preview owns the segment when there is one.
    if (builder_segment_view(b->window)) {
        if (builder_model_to_clipboard(b->window, v, undetermined)) return 1;
        destroy_model(v);
        return 0;
    }
    model_data preview{};
    preview.quat[3] = 1;
    preview.model = b->segment;
    int ok = model_into_clipboard(&preview, v, undetermined, ask_single_bonds, b);
    if (!ok) {
        destroy_model(v);
        return 0;
    }
    b->segment = preview.model;
    b->disp.fragment = b->segment;
    return 1;
}

// What a molecule file gave when it was not a build file of its own.
struct read_result {
    bmodel *build = nullptr;  // the build file a deck names
    model *mol = nullptr;     // the file read as a viewer molecule
    file_gave gave;
    int undetermined = 0, warning = 0;
    std::string report;
};

// The deck's referenced build file; 1 read, 0 none named, -1 it could not
// be read (the message has been shown).
int read_referenced(builder_win *b, const char *deck, const char *vlb, read_result *r)
{
    bmodel_read read = read_build_file(vlb);
    r->gave = read;
    r->build = read.release();
    if (!r->build) {
        box(b, "Import", QM_ERROR, "Unable to extract geometry from:\n\n%s\n\nreferenced by:\n\n%s", vlb,
            deck);
        return -1;
    }
    r->report =
        std::string("Equivalent .vlb file found.  Bonding and force field symbols read from:\n\n") + vlb;
    return 1;
}

// Any molecule file through its reader or converter, completed.
void read_other(builder_win *b, const char *path, read_result *r)
{
    model_read read = read_molecule_file(b, path);
    r->gave = read;
    r->mol = read.release();
    if (r->mol && r->mol->nr_atoms == 0) {
        // a stream without atoms gives nothing to build or paste
        destroy_model(r->mol);
        r->mol = nullptr;
    }
    if (!r->mol) return;
    char report[2048] = "";
    model_autodetect_data(r->mol, path, &r->gave, &r->undetermined, &r->warning, report, sizeof report);
    r->report = report;
}

void show_report(builder_win *b, const read_result &r, const char *title)
{
    if (r.report.size() >= 2)
        quick_message(r.report.c_str(), title, r.warning ? QM_WARNING : QM_INFO, b->window);
}

// Open of one path: -1 nothing in the file (offer the chooser again), 0
// stopped, 1 installed, 2 into the clipboard.
int open_path(builder_win *b, const char *path)
{
    if (has_ext(path, ".vlb")) {
        bmodel_read read = read_build_file(path);
        if (read)
            return replace_bmodel(b, read.release(), read.bonds_given, read.sybyl_given, read.uff_given, path,
                                  1);
    }
    read_result r;
    char vlb[CONF_PATH];
    if (get_referenced_vlb_file(path, vlb)) {
        if (read_referenced(b, path, vlb, &r) < 0) return 0;
    } else {
        read_other(b, path, &r);
    }
    if (!r.build && !r.mol) {
        box(b, "Read", QM_ERROR, "Unable to extract any geometry from file \n%s\n", path);
        return -1;
    }
    gchar *text = g_strdup_printf(
        "File: %s\n\nis not a native VELMol build file.\nWould you like to "
        "create a new VELMol\nbuild file or import it to the Clipboard?\n",
        path);
    int answer = question_dialog_3b(b->window, text, "gtk-cancel", -6, "New VELMol file", -8, "Import", -9);
    g_free(text);
    int result = 0;
    if (answer == -8) {
        if (!r.build) {
            model_to_bmodel(&r.build, r.mol);
            if (!r.build) destroy_model(r.mol);  // kept only when it could not be converted
            r.mol = nullptr;
        }
        char name[CONF_PATH * 2];
        fname_vlb(path, name, sizeof name);
        result =
            replace_bmodel(b, r.build, r.gave.bonds_given, r.gave.sybyl_given, r.gave.uff_given, name, 0);
        r.build = nullptr;
    } else if (answer == -9) {
        if (r.build) {
            r.mol = bmodel_to_model(r.build);
            r.build = nullptr;
        }
        result = import_into_clipboard(b, r.mol, r.undetermined) ? 2 : 0;
        r.mol = nullptr;
        changed(b, DOC_MODEL);
    }
    if (r.build) destroy_bmodel(r.build);
    if (r.mol) destroy_model(r.mol);
    if (result) show_report(b, r, "Autodetect");
    return result;
}

// Import of one path (action 0 into the clipboard, 1 Browse's deck):
// -1 nothing in the file, 0 stopped, 1 into the clipboard, 2 installed.
int import_path(builder_win *b, const char *path, int action, int asked)
{
    set_import_entry(b, path);
    read_result r;
    char vlb[CONF_PATH];
    if (get_referenced_vlb_file(path, vlb)) {
        append_ils(vlb, path);
        // only Browse replaces the molecule; an import fills the clipboard
        if (action == 1 && !may_replace(b, asked)) return 0;
        if (read_referenced(b, path, vlb, &r) < 0) return 0;
        if (action == 1) {
            int ok =
                replace_bmodel(b, r.build, r.gave.bonds_given, r.gave.sybyl_given, r.gave.uff_given, vlb, 1);
            if (ok) show_report(b, r, "Import");
            return ok ? 2 : 0;
        }
        r.mol = bmodel_to_model(r.build);
        r.build = nullptr;
        r.undetermined = 0;
    } else {
        read_other(b, path, &r);
    }
    if (!r.mol) {
        box(b, "Import", QM_ERROR, "Unable to extract geometry from\n%s", path);
        set_import_entry(b, "");
        return -1;
    }
    if (!import_into_clipboard(b, r.mol, r.undetermined)) return 0;
    changed(b, DOC_MODEL);
    show_report(b, r, "Import");
    return 1;
}

// The chooser of the kind until a file gave something or it is cancelled.
template <class F>
int choose_and(builder_win *b, int kind, F use)
{
    for (;;) {
        char path[CONF_PATH] = "";
        if (call_file_dialog(kind, path, sizeof path, b->window, nullptr) != FILE_DIALOG_ACCEPT) return 0;
        int r = use(path);
        if (r >= 0) return r;
    }
}

int import_select(builder_win *b, int action, int asked)
{
    file_open_guard open(b);
    reader_notes_to_stdout notes;
    return choose_and(b, action ? 6 : 5, [&](const char *p) { return import_path(b, p, action, asked); });
}

// Browse: a deck's geometry becomes a new untitled molecule, or the build
// file it names replaces the molecule.
void import_select_inponly(builder_win *b)
{
    file_open_guard open(b);
    if (!unsaved_question(b)) return;
    int r = import_select(b, 1, 1);
    builder_edit::held once(b->edit);
    if (r == 1) {
        builder_new_molecule(b->window);
        paste_clipboard(mol(b));
        deselect_all(mol(b));
        gtk_window_set_title(GTK_WINDOW(b->window), builder_title("untitled").c_str());
    }
    changed(b, DOC_ATOMS | DOC_BONDS | DOC_TYPES | DOC_SELECTION);
}

// ------------------------------------------------------------ recent files

void recent_item_activated(GtkMenuItem *item, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    const char *path = static_cast<const char *>(g_object_get_data(G_OBJECT(item), velmol::object_key::path));
    if (!mol(b) || b->opt || !path) return;
    std::string p = path;  // the item goes when the menu is refilled
    if (unsaved_question(b)) {
        reader_notes_to_stdout notes;
        bmodel_read read = read_build_file(p.c_str());
        if (read)
            replace_bmodel(b, read.release(), read.bonds_given, read.sybyl_given, read.uff_given, p.c_str(),
                           1);
        else
            box(b, "Read", QM_ERROR, "Error reading input file\n%s\nYou may try to import it.", p.c_str());
    }
    changed(b, DOC_MODEL);
}

void refill_recent(builder_win *b)
{
    GtkItemFactory *f = factory_of(b);
    GtkWidget *item = f ? gtk_item_factory_get_item(f, "/File/Open Recent") : nullptr;
    if (!item) return;
    if (GtkWidget *old = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) gtk_widget_destroy(old);
    GtkWidget *menu = gtk_menu_new();
    for (const std::string &p : first_lines(per_user_file("recent").c_str(), MAX_RECENT_ITEMS)) {
        if (p.empty()) continue;
        GtkWidget *r = gtk_menu_item_new_with_label(p.c_str());
        g_object_set_data_full(G_OBJECT(r), velmol::object_key::path, g_strdup(p.c_str()), g_free);
        g_signal_connect(r, "activate", G_CALLBACK(recent_item_activated), b);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), r);
    }
    gtk_widget_show_all(menu);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
}

// ------------------------------------------------------------ Calculation menu

int saved_build_file(builder_win *b)
{
    return !mol(b)->build->modified && has_ext(b->md.file_name, ".vlb");
}

// A listed deck uses the build file: offered to save unsaved changes first.
// 1 to go on.
int deck_question(builder_win *b, const char *deck, int standalone)
{
    if (standalone || !mol(b)->build->modified) return 1;
    int r = submit_with_unsaved_changes_dialog(deck, b->md.file_name, b->window);
    if (r == -8) {
        save_entry(nullptr, 0, b->window);
        return !mol(b)->build->modified;
    }
    return r == -1 || r == -9;
}

// Starts a program of the menu; its output goes to velmol's diagnostics.
// The process id, or 0 after the message.
int start_program(builder_win *b, const std::string &command, const char *program)
{
    if (!readable(program)) {
        box(b, "Calculation", QM_ERROR, "Unable to start\n%s\n", program);
        return 0;
    }
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app_reaped(command.c_str(), &rfd, &wfd);
    if (pid <= 0) {
        box(b, "Calculation", QM_ERROR, "Unable to start\n%s\n", program);
        return 0;
    }
    close(wfd);
    close(rfd);
    return pid;
}

std::string detached(const std::string &command)
{
    // nobody reads the pipe: the program's output goes where velmol's
    // diagnostics go
    return "exec " + command + " </dev/null >&2";
}

enum { JOB_EDIT, JOB_SERIAL, JOB_PARALLEL, JOB_WEB, JOB_OUTPUT, JOB_VISUALIZE };

void call_statuscheck(builder_win *b, GtkWidget *item)
{
    const char *ofn = static_cast<const char *>(g_object_get_data(G_OBJECT(item), velmol::object_key::ofn));
    files_state *s = state_of(b);
    if (s->output_window) gtk_widget_destroy(GTK_WIDGET(s->output_window));
    s->output_window = nullptr;
    GtkWidget *w = create_output_window(b->window, &b->md, ofn, &s->output_window);
    // one refresh at once; a job that has ended stops the window's timer there
    timeout_update_output(*b->conf, w);
    gtk_widget_show(w);
}

// A new run writes the job's output afresh: an output that is there is
// only replaced when the user says so. 1 to go on.
int keep_old_output(builder_win *b, GtkWidget *item)
{
    const char *ofn = static_cast<const char *>(g_object_get_data(G_OBJECT(item), velmol::object_key::out));
    if (!ofn || access(ofn, F_OK) != 0) return 1;
    gchar *text =
        g_strdup_printf("Output file %s\nexists already. Replace it with the output of a new run?", ofn);
    int r = question_dialog_2b(b->window, text, "gtk-cancel", -6, "Replace", -8);
    g_free(text);
    return r == -8;
}

// Follows a serial job's process from the main loop, so the status bar can
// say when it has ended; the builder window may go first.
struct serial_watch {
    builder_win *b;
    GtkWidget *window;  // weak
    int pid;
    std::string deck;
};

gboolean serial_job_tick(gpointer data)
{
    serial_watch *w = static_cast<serial_watch *>(data);
    if (w->window && process_alive(w->pid)) return TRUE;
    if (w->window) {
        set_status(w->b, serial_job_ended_text(w->deck.c_str()));
        g_object_remove_weak_pointer(G_OBJECT(w->window), reinterpret_cast<gpointer *>(&w->window));
    }
    delete w;
    return FALSE;
}

void watch_serial_job(builder_win *b, int pid, const std::string &deck)
{
    set_status(b, serial_job_started_text(deck.c_str(), pid));
    serial_watch *w = new serial_watch{b, b->window, pid, deck};
    g_object_add_weak_pointer(G_OBJECT(w->window), reinterpret_cast<gpointer *>(&w->window));
    g_timeout_add(1000, serial_job_tick, w);
}

void job_action(GtkMenuItem *item, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (!mol(b)) return;
    GtkWidget *w = GTK_WIDGET(item);
    const int action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), velmol::object_key::job_action));
    const char *ifn = static_cast<const char *>(g_object_get_data(G_OBJECT(w), velmol::object_key::ifn));
    const int alone = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), velmol::object_key::stdalone));
    if (action == JOB_OUTPUT) {
        call_statuscheck(b, w);
        return;
    }
    if (action == JOB_VISUALIZE) {
        call_viewer(*b->conf, w);
        return;
    }
    std::string deck = ifn ? ifn : "";
    if (action != JOB_EDIT && !readable(deck.c_str())) {
        box(b, "Calculation", QM_ERROR, "Cannot read the input file\n%s\n", deck.c_str());
        return;
    }
    if (!deck_question(b, deck.c_str(), alone)) return;
    const configuration &conf = *b->conf;
    switch (action) {
        case JOB_EDIT:
            start_program(b, detached(quickdeck_command(conf, b->md.file_name, deck.c_str(), alone)),
                          conf.quickdeck_path.c_str());
            break;
        case JOB_SERIAL:
            if (!keep_old_output(b, w)) break;
            if (!readable(conf.velserial_path.c_str())) {
                box(b, "Calculation", QM_ERROR, "Unable to start\n%s\n", conf.velserial_path.c_str());
                break;
            }
            {
                std::string why;
                int pid = start_serial_job(conf, deck.c_str(), &why);
                if (pid > 0) {
                    output_window_set_job(b->window, pid);
                    watch_serial_job(b, pid, deck);
                } else
                    box(b, "Calculation", QM_ERROR, "%s", why.c_str());
            }
            break;
        case JOB_PARALLEL:
            start_program(b, detached(velsubmit_command(conf, deck.c_str())), conf.velsubmit_path.c_str());
            break;
        case JOB_WEB:
            start_program(b, detached(web_job_command(conf, deck.c_str())), conf.remotejob_path.c_str());
            break;
        default:
            break;
    }
}

GtkWidget *create_job_submenu(builder_win *b, const job_entry &e)
{
    GtkWidget *menu = gtk_menu_new();
    const struct {
        const char *label;
        const char *needs;
    } rows[] = {{"Edit", b->conf->quickdeck_path.c_str()},
                {"Submit Serial Job", b->conf->velserial_path.c_str()},
                {"Submit Parallel Job", b->conf->velsubmit_path.c_str()},
                {"Submit Web Job", b->conf->remotejob_path.c_str()},
                {"Job Output", e.output.c_str()},
                {"Visualize Output", e.output.c_str()}};
    for (int k = 0; k < 6; ++k) {
        GtkWidget *item = gtk_menu_item_new_with_label(rows[k].label);
        gtk_widget_set_sensitive(item, readable(rows[k].needs) ? TRUE : FALSE);
        g_object_set_data(G_OBJECT(item), velmol::object_key::job_action, GINT_TO_POINTER(k));
        if (k < JOB_OUTPUT) {
            g_object_set_data_full(G_OBJECT(item), velmol::object_key::ifn, g_strdup(e.deck.c_str()), g_free);
            g_object_set_data(G_OBJECT(item), velmol::object_key::stdalone, GINT_TO_POINTER(e.standalone));
            g_object_set_data_full(G_OBJECT(item), velmol::object_key::out, g_strdup(e.output.c_str()),
                                   g_free);
        } else {
            g_object_set_data_full(G_OBJECT(item), velmol::object_key::ofn, g_strdup(e.output.c_str()),
                                   g_free);
        }
        g_signal_connect(item, "activate", G_CALLBACK(job_action), b);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
}

void refill_calculation(builder_win *b)
{
    files_state *s = state_of(b);
    for (GtkWidget *w : s->job_items) gtk_widget_destroy(w);
    s->job_items.clear();
    GtkItemFactory *f = factory_of(b);
    GtkWidget *menu = f ? gtk_item_factory_get_widget(f, "/Calculation") : nullptr;
    if (!menu || !mol(b)) return;
    if (GtkWidget *item = gtk_item_factory_get_item(f, "/Calculation/New"))
        gtk_widget_set_sensitive(item, mol(b)->nr_atoms > 0);
    std::string deck = chosen_deck(import_entry_text(b).c_str());
    for (const job_entry &e :
         calculation_entries(b->md.file_name, deck.c_str(), per_user_file("standalone").c_str())) {
        if (e.separator) {
            GtkWidget *sep = gtk_separator_menu_item_new();
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), sep);
            gtk_widget_show(sep);
            s->job_items.push_back(sep);
        }
        GtkWidget *item = gtk_menu_item_new_with_label(e.label.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), create_job_submenu(b, e));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
        s->job_items.push_back(item);
    }
}

// Opening the File or the Calculation menu refills it. The recent files
// are rebuilt as File opens, before their submenu can be seen, so a shown
// submenu is never replaced under the pointer.
void file_menu_opened(GtkMenuItem *, gpointer data)
{
    refill_recent(static_cast<builder_win *>(data));
}
void calc_menu_opened(GtkMenuItem *, gpointer data)
{
    refill_calculation(static_cast<builder_win *>(data));
}

}  // namespace

void import_select_cb(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    // An import only fills the clipboard: the question comes only for a
    // deck whose build file would replace the molecule.
    if (!mol(b) || b->opt) return;
    import_select(b, 0, 0);
}

void import_select_inponly_wrapper(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b) || b->opt) return;
    import_select_inponly(b);
}

void calculation_new_cb(gpointer, guint, GtkWidget *item)
{
    builder_win *b = win_of(item);
    if (!mol(b) || b->opt || mol(b)->nr_atoms == 0) return;
    // quickdeck reads the build file: a molecule without one is saved
    // first; unsaved changes of a build file are offered for saving
    if (!has_ext(b->md.file_name, ".vlb")) {
        save_entry(nullptr, 1, b->window);
        if (!saved_build_file(b)) return;
    } else if (!unsaved_question(b)) {
        return;
    }
    const configuration &conf = *b->conf;
    start_program(b, detached(quickdeck_command(conf, b->md.file_name, nullptr, 0)),
                  conf.quickdeck_path.c_str());
}

void help_cb(gpointer, guint, GtkWidget *)
{
    launch_help_viewer(program_config());
}

int quit_question(builder_win *b)
{
    if (!mol(b)->build->modified) return 1;
    gchar *text = g_strdup_printf("There are unsaved changes to %s.\nDo you want to exit?", b->md.file_name);
    int r = question_dialog_3b(b->window, text, "gtk-cancel", -6, "gtk-quit", -9, "gtk-save", -8);
    g_free(text);
    if (r == -9) return 1;
    // Save keeps the builder open, as Cancel and closing the question do
    if (r == -8) save_entry(nullptr, 0, b->window);
    return 0;
}

void change_current_model(builder_win *b)
{
    file_open_guard open(b);
    reader_notes_to_stdout notes;
    choose_and(b, 0, [&](const char *p) { return open_path(b, p); });
}

void files_window_ready(builder_win *b)
{
    GtkItemFactory *f = factory_of(b);
    if (!f) return;
    GtkWidget *file = gtk_item_factory_get_item(f, "/File");
    GtkWidget *calc = gtk_item_factory_get_item(f, "/Calculation");
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::calc_menu_item, calc);
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::calcnew_menu_item,
                      gtk_item_factory_get_item(f, "/Calculation/New"));
    for (const char *signal : {"activate", "select"}) {
        if (file) g_signal_connect(file, signal, G_CALLBACK(file_menu_opened), b);
        if (calc) g_signal_connect(calc, signal, G_CALLBACK(calc_menu_opened), b);
    }
    if (GtkWidget *contents = gtk_item_factory_get_item(f, "/Help/Contents"))
        gtk_widget_set_sensitive(contents, readable(b->conf->help_path.c_str()) ? TRUE : FALSE);
    refill_recent(b);
    refill_calculation(b);
}

}  // namespace builder_gtk

using namespace builder_gtk;

void import_select_wrapper(GtkWidget *, gpointer window)
{
    import_select_cb(nullptr, 0, GTK_WIDGET(window));
}

void update_calculation_menu(GtkWidget *window)
{
    if (builder_win *b = win_of(window)) refill_calculation(b);
}

void update_recent_files_menu(GtkWidget *window)
{
    if (builder_win *b = win_of(window)) refill_recent(b);
}

const char *builder_import_entry(GtkWidget *window)
{
    builder_win *b = win_of(window);
    if (!b) return "";
    if (GtkWidget *e = import_entry(b)) return gtk_entry_get_text(GTK_ENTRY(e));
    return state_of(b)->import_file.c_str();
}

}  // namespace velmol
