// The Symmetry menu of the builder window: the symmetrizer and superimposer
// runs under a child-runner progress, and the Symmetry Options window.
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/builder/gtk/builder_symmetry.h"
#include "velmol/builder/gtk/builder_commands.h"
#include "velmol/builder/gtk/builder_win.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/launcher.h"
#include "velmol/core/gtk/progress.h"
#include "velmol/builder/sym_runs.h"
#include "velmol/core/topology.h"

namespace velmol {
namespace builder_gtk {

namespace {

enum { RUN_SYMMETRIZER, RUN_SUPERIMPOSER };

// What one run keeps while its child answers; the progress owns it through
// its user data and the end routine frees it.
struct symmetry_run {
    builder_win *b;
    int kind;
    sym_reply sym;
    superimpose_reply sup;
};

// The molecule the segment window shows: the palette's current segment.
const model *segment_of(builder_win *b)
{
    return b->segment;
}

void show_report(builder_win *b, const sym_run_report &r)
{
    if (r.text.empty()) return;
    // Not waited for: the box may be answered after the run is over.
    quick_message_with_handle(r.text.c_str(), r.title.c_str(), r.type == 0 ? QM_INFO : QM_ERROR, b->window);
}

// A shell that cannot run the program would only say so on its standard
// error and end; the user is told the program's name instead.
int runnable(const char *path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

int run_line(progress_info *p, const std::string &line, int last)
{
    symmetry_run *s = static_cast<symmetry_run *>(p->user_data);
    // A final piece without its line end may be cut short: it is no line.
    if (last) return PROGRESS_GO_ON;
    int r = s->kind == RUN_SYMMETRIZER ? sym_reply_line(&s->sym, line.c_str())
                                       : superimpose_reply_line(&s->sup, line.c_str());
    if (s->kind == RUN_SYMMETRIZER)
        progress_set_value(p, (int)s->sym.given.size());
    else
        progress_set_value(p, (int)(s->sup.rows.size() / 3));
    return r == SYM_REPLY_DONE ? PROGRESS_FINISHED : PROGRESS_GO_ON;
}

void run_end(progress_info *p, int outcome)
{
    symmetry_run *s = static_cast<symmetry_run *>(p->user_data);
    builder_win *b = s->b;
    b->sym_run = nullptr;
    if (outcome == PROGRESS_CANCELLED) {
        // Cancel keeps the molecule as it was.
        set_status(b, s->kind == RUN_SYMMETRIZER ? "Symmetry run cancelled." : "Superimposition cancelled.");
        delete s;
        return;
    }
    sym_run_report r;
    builder_edit::held once(b->edit);
    if (s->kind == RUN_SYMMETRIZER)
        finish_symmetrizer(&s->sym, mol(b), &r);
    else
        finish_superimposer(&s->sup, mol(b), segment_of(b), &r);
    delete s;
    set_status(b, r.text.substr(0, r.text.find('\n')));
    changed(b, DOC_ATOMS);
    show_report(b, r);
}

// Starts the program with the input under the progress; 0 after its message
// when it cannot be started.
int start_run(builder_win *b, symmetry_run *s, const char *path, const char *what, const char *title,
              const std::string &input, int count)
{
    sym_run_report r;
    r.title = title;
    if (!runnable(path)) {
        launch_failed(what, path, &r);
        show_report(b, r);
        delete s;
        return 0;
    }
    std::string command = shell_quote(path);
    b->sym_run = create_progress_child(b->window, count, title, command.c_str(), input.data(), input.size(),
                                       s, run_line, run_end, nullptr);
    if (!b->sym_run) {
        launch_failed(what, path, &r);
        show_report(b, r);
        delete s;
        return 0;
    }
    return 1;
}

int busy(builder_win *b)
{
    return !b || !mol(b) || b->opt || b->sym_run;
}

void symthresh_changed(GtkEditable *entry, gpointer)
{
    builder_win *b = win_of(GTK_WIDGET(entry));
    if (!mol(b)) return;
    typed_field_changed(GTK_WIDGET(entry), [b](const char *text, std::string *message) {
        return store_sym_threshold(mol(b)->build->display, text, message);
    });
}

void close_symopt(GtkWidget *, gpointer window)
{
    gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

void call_symmetrizer(gpointer, guint, GtkWidget *widget)
{
    builder_check_symmetry(builder_window_of(widget));
}

void call_superimposer(gpointer, guint, GtkWidget *widget)
{
    builder_superimpose(builder_window_of(widget));
}

void symmetry_options(gpointer, guint, GtkWidget *widget)
{
    GtkWidget *w = create_symopt_window(builder_window_of(widget));
    if (w) gtk_widget_show_all(w);
}

void symmetry_menu_sensitivity(builder_win *b)
{
    GtkWidget *item = builder_item_factory
                          ? gtk_item_factory_get_widget(builder_item_factory, "/Symmetry/Superimpose")
                          : nullptr;
    if (item) gtk_widget_set_sensitive(item, access(b->conf->superimposer_path.c_str(), R_OK) == 0);
}

void symmetry_window_closing(builder_win *b)
{
    if (b && b->sym_run) progress_cancel(b->sym_run);
}

}  // namespace builder_gtk

using namespace builder_gtk;

namespace {

// Check Symmetry and Superimpose up to the start of their child.
int launch(builder_win *b, int kind)
{
    if (busy(b)) return 0;
    const bool sym = kind == RUN_SYMMETRIZER;
    const char *title = sym ? "Symmetry" : "Superimpose";
    bmodel *m = mol(b);
    const model *fragment = segment_of(b);
    sym_run_report r;
    int ok = 0;
    {
        builder_edit::held once(b->edit);
        ok = sym ? symmetrizer_may_run(m, &r) : superimposer_may_run(m, fragment, &r);
        changed(b, DOC_ATOMS);
    }
    if (!ok) {
        show_report(b, r);
        return 0;
    }
    std::string input;
    std::vector<int> written;  // the fragment's atoms for the superimposer
    ok = sym ? symmetrizer_input_text(m, &input, &written)
             : superimposer_input_text(m, fragment, &input, &written);
    if (!ok) {
        quick_message("Cannot write the program's input.", title, QM_ERROR, b->window);
        return 0;
    }
    if (!sym) {
        // The superimposer's input is shown on standard output too.
        std::fwrite(input.data(), 1, input.size(), stdout);
        std::fflush(stdout);
    }
    symmetry_run *s = new symmetry_run();
    s->b = b;
    s->kind = kind;
    if (sym)
        init_sym_reply(&s->sym, written);
    else
        init_superimpose_reply(&s->sup, written);
    return start_run(b, s, sym ? b->conf->symmetrizer_path.c_str() : b->conf->superimposer_path.c_str(),
                     sym ? "symmetrizer" : "superimposer", title, input, (int)written.size());
}

}  // namespace

int builder_check_symmetry(GtkWidget *window)
{
    return launch(win_of(window), RUN_SYMMETRIZER);
}

int builder_superimpose(GtkWidget *window)
{
    return launch(win_of(window), RUN_SUPERIMPOSER);
}

int builder_symmetry_running(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b && b->sym_run;
}

GtkWidget *create_symopt_window(GtkWidget *window)
{
    builder_win *b = win_of(window);
    if (!mol(b)) return nullptr;
    GtkWidget *w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), "Symmetry Options");
    gtk_window_set_modal(GTK_WINDOW(w), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(w), FALSE);
    gtk_window_set_transient_for(GTK_WINDOW(w), GTK_WINDOW(b->window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(w), TRUE);
    set_window_icon(w);
    // The entry reaches the molecule through the builder's object data.
    g_object_set_data(G_OBJECT(w), velmol::object_key::builder, b);
    attach_view_record(w, &b->md);
    GtkWidget *frame = gtk_frame_new("Symmetry Options");
    gtk_container_set_border_width(GTK_CONTAINER(frame), 5);
    gtk_container_add(GTK_CONTAINER(w), frame);
    GtkWidget *box = gtk_vbox_new(FALSE, 5);
    gtk_container_set_border_width(GTK_CONTAINER(box), 5);
    gtk_container_add(GTK_CONTAINER(frame), box);
    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Threshold:"), FALSE, FALSE, 0);
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(entry), 7);
    gtk_widget_set_size_request(entry, 90, -1);
    gtk_entry_set_text(GTK_ENTRY(entry), sym_threshold_text(mol(b)->build->display).c_str());
    attach_view_record(entry, &b->md);
    connect_typed_field(entry, G_CALLBACK(symthresh_changed), nullptr);
    gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 0);
    GtkWidget *close = gtk_button_new_with_label("  Close  ");
    g_signal_connect(close, "clicked", G_CALLBACK(close_symopt), w);
    gtk_box_pack_start(GTK_BOX(box), close, FALSE, FALSE, 0);
    return w;
}

}  // namespace velmol
