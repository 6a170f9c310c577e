// The full force-field optimisation of the builder window: the serial
// engine through the child runner, its lines read by the builder library's
// full_run reader.
#include "velmol/builder/gtk/builder_fullopt.h"
#include "velmol/builder/gtk/builder_win.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/gtk/progress.h"
#include "velmol/core/topology.h"
#include "velmol/builder/undo.h"

namespace velmol {

using namespace builder_gtk;

namespace {

// A directory of the run's own, so that the engine's job files can neither
// meet nor replace files of the user's. Empty when it cannot be made.
std::string make_run_dir()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmol-ffopt-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? std::string(name.data()) : std::string();
}

// Removes the run's directory with what the engine left in it: everything
// there was made by the run. 1 when it is gone.
int remove_run_dir_now(const std::string &dir)
{
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            std::string path = dir + "/" + e->d_name;
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(path.c_str());
        }
        closedir(d);
    }
    return rmdir(dir.c_str()) == 0 || errno == ENOENT;
}

struct pending_dir {
    std::string dir;
    int tries;
};

// An engine that is being ended may still write its files for a moment.
gboolean remove_run_dir_later(gpointer data)
{
    pending_dir *p = static_cast<pending_dir *>(data);
    if (remove_run_dir_now(p->dir)) {
        delete p;
        return FALSE;
    }
    if (++p->tries < 20) return TRUE;
    std::fprintf(stderr, "The engine's directory %s could not be removed.\n", p->dir.c_str());
    delete p;
    return FALSE;
}

void remove_run_dir(const std::string &dir)
{
    if (dir.empty() || remove_run_dir_now(dir)) return;
    g_timeout_add(500, remove_run_dir_later, new pending_dir{dir, 0});
}

void restore_start(builder_win *b)
{
    bmodel *m = mol(b);
    full_opt_run &r = b->full;
    if (!m || m->nr_atoms != r.start_atoms || r.start.size() != 3u * (size_t)m->nr_atoms) return;
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) m->atom_coords[i][k] = r.start[3 * i + k];
}

int full_line(progress_info *p, const std::string &line, int last)
{
    builder_win *b = static_cast<builder_win *>(p->user_data);
    // A final piece without its line end may be cut short: only whole
    // lines are read.
    if (last) return PROGRESS_GO_ON;
    full_run &f = b->full.reader;
    switch (full_run_line(&f, mol(b), line.c_str())) {
        case FULL_CYCLE:
            progress_set_value(p, f.cycle);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(p->bar), full_run_cycle_text(&f).c_str());
            return PROGRESS_GO_ON;
        case FULL_SHOWN:
            progress_set_value(p, f.cycle);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(p->bar), full_run_cycle_text(&f).c_str());
            set_status(b, full_run_cycle_text(&f));
            changed(b, DOC_ATOMS_MOVED);
            return PROGRESS_GO_ON;
        case FULL_DONE:
            return PROGRESS_FINISHED;
        case FULL_FAILED:
            return PROGRESS_FAILED;
        default:
            return PROGRESS_GO_ON;
    }
}

void full_end(progress_info *p, int outcome)
{
    builder_win *b = static_cast<builder_win *>(p->user_data);
    b->opt = nullptr;
    full_opt_run &r = b->full;
    remove_run_dir(r.dir);
    r.dir.clear();
    builder_edit::held once(b->edit);
    if (outcome == PROGRESS_FINISHED) {
        // The optimised geometry is an edit of its own: Undo gives back the
        // geometry the run started from.
        b->edit.record(UNDO_CONSTRAINED_OPT);
        set_status(b, full_run_done_text(&r.reader));
        changed(b, DOC_ATOMS);
        return;
    }
    restore_start(b);
    set_status(b, outcome == PROGRESS_CANCELLED ? "Optimization cancelled." : "Optimization failed.");
    changed(b, DOC_ATOMS);
    if (outcome != PROGRESS_FAILED) return;
    std::string text = r.reader.failure.empty() ? full_run_no_end_text(&r.reader) : r.reader.failure;
    r.reader.failure = text;
    quick_message_with_handle(full_run_failure_text(&r.reader).c_str(), "Optimize", QM_ERROR, b->window);
}

}  // namespace

int call_full_optimizer_window(GtkWidget *window)
{
    builder_win *b = win_of(window);
    bmodel *m = mol(b);
    if (!m || b->opt || m->nr_atoms == 0) return 0;
    deselect_all(m);
    {
        // the filled valences are announced with what follows
        builder_edit::held once(b->edit);
        hydro_fill(m, 0);
    }
    if (m->nr_atoms > OPTIMIZER_ATOM_LIMIT) {
        char text[160];
        std::snprintf(text, sizeof text, "Too many atoms (%d)!\nThe optimizer is limited to %d atoms.",
                      m->nr_atoms, OPTIMIZER_ATOM_LIMIT);
        quick_message(text, "Optimize", QM_ERROR, b->window);
        changed(b, DOC_ATOMS);
        return 0;
    }
    if (optimizer_types_refused(b)) {
        changed(b, DOC_ATOMS);
        return 0;
    }
    char text[CONF_PATH + 64];
    std::snprintf(text, sizeof text, "Cannot start %s!\n", b->conf->velserial_path.c_str());
    gchar *found =
        b->conf->velserial_path[0] ? g_find_program_in_path(b->conf->velserial_path.c_str()) : nullptr;
    if (!found) {
        quick_message(text, "Optimize", QM_ERROR, b->window);
        changed(b, DOC_ATOMS);
        return 0;
    }
    g_free(found);
    std::string deck;
    std::vector<int> written;
    if (!writer_text(constrained_output, m, &deck, &written)) {
        quick_message("Cannot write the engine's input deck.", "Optimize", QM_ERROR, b->window);
        return 0;
    }
    full_opt_run &r = b->full;
    r.dir = make_run_dir();
    if (r.dir.empty()) {
        quick_message("Cannot make a directory for the engine's job files.", "Optimize", QM_ERROR, b->window);
        return 0;
    }
    init_full_run(&r.reader, written);
    // The geometry the run starts from: a failed or cancelled run gives it
    // back (the current snapshot already holds it for Undo after a run that
    // ends well).
    r.start_atoms = m->nr_atoms;
    r.start.assign(3 * (size_t)m->nr_atoms, 0.0);
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) r.start[3 * i + k] = m->atom_coords[i][k];
    changed(b, DOC_ATOMS);
    const std::string command = full_run_command(b->conf->velserial_path.c_str(), r.dir.c_str());
    b->opt =
        create_progress_child(b->window, FULL_RUN_CYCLES, "Constrained Optimzation Progress", command.c_str(),
                              deck.data(), deck.size(), b, full_line, full_end, nullptr);
    if (!b->opt) {
        remove_run_dir(r.dir);
        r.dir.clear();
        quick_message(text, "Optimize", QM_ERROR, b->window);
        return 0;
    }
    return 1;
}

void call_full_optimizer(gpointer, guint, GtkWidget *widget)
{
    builder_win *b = win_of(widget);
    if (b) call_full_optimizer_window(b->window);
}

void call_full_optimizer_wrapper(GtkWidget *button, gpointer data)
{
    call_full_optimizer(data, 0, button);
}

}  // namespace velmol
