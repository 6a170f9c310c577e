// The builder's quick optimisation: the optimizer's input, the run under a
// progress dialog, and its lines read back into the molecule.
#include "velmol/builder/gtk/builder_window.h"
#include "velmol/builder/gtk/builder_win.h"

#include <cstdio>
#include <string>
#include <vector>

#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/core/launcher.h"
#include "velmol/core/topology.h"
#include "velmol/builder/undo.h"

namespace velmol {

using namespace velmol;

namespace builder_gtk {

namespace {

int quick_line(progress_info *p, const std::string &line, int last)
{
    builder_win *b = static_cast<builder_win *>(p->user_data);
    // A final piece without its line end may be cut short: only whole
    // lines are read.
    if (last) return PROGRESS_GO_ON;
    switch (quick_run_line(&b->run, mol(b), line.c_str())) {
        case QUICK_CYCLE:
            progress_set_value(p, b->run.cycle);
            gtk_progress_bar_set_text(GTK_PROGRESS_BAR(p->bar), quick_run_cycle_text(&b->run).c_str());
            set_status(b, quick_run_cycle_text(&b->run));
            return PROGRESS_GO_ON;
        case QUICK_SHOWN:
            changed(b, DOC_ATOMS_MOVED);
            return PROGRESS_GO_ON;
        case QUICK_DONE:
            return PROGRESS_FINISHED;
        case QUICK_FAILED:
            return PROGRESS_FAILED;
        default:
            return PROGRESS_GO_ON;
    }
}

void quick_end(progress_info *p, int outcome)
{
    builder_win *b = static_cast<builder_win *>(p->user_data);
    b->opt = nullptr;
    builder_edit::held once(b->edit);
    if (outcome == PROGRESS_FINISHED) {
        // The optimised geometry is an edit of its own: Undo gives back the
        // geometry the run started from.
        b->edit.record(UNDO_OPTIMIZE);
        set_status(b, quick_run_done_text(&b->run));
        changed(b, DOC_ATOMS);
        return;
    }
    // A failed or cancelled run leaves the molecule as it was before the
    // run (the snapshot taken at its start is stepped back over).
    b->edit.undo();
    set_status(b, outcome == PROGRESS_CANCELLED ? "Optimization cancelled." : "Optimization failed.");
    changed(b, DOC_ATOMS);
    // Output that ended without the final block is a failure of its own.
    if (outcome == PROGRESS_FAILED && b->run.failure.empty()) b->run.failure = quick_run_no_end_text(&b->run);
    if (outcome == PROGRESS_FAILED)
        quick_message_with_handle(b->run.failure.c_str(), "Optimize", QM_WARNING, b->window);
}

// The keyword input of the force field's optimizer as its writer writes it.
int input_text(bmodel *m, int ff, std::string *text, std::vector<int> *written)
{
    return writer_text(ff != 0 ? uff_output : sybyl_output, m, text, written);
}

}  // namespace

int optimizer_types_refused(builder_win *b)
{
    const std::string text = missing_types_text(mol(b), mol(b) ? mol(b)->ffld : 0);
    if (text.empty()) return 0;
    // Defaults such as a linear oxygen would give a wrong geometry that
    // looks like a result.
    const int check = 1;
    if (question_dialog_2b(b->window, text.c_str(), "gtk-cancel", 0, "Check Atom Types", check) == check)
        set_item("/Optimize/Check Atom Types", 1);
    return 1;
}

// What a writer writes into a descriptor (a scratch file here, so that the
// child runner can hand it over without blocking).
int writer_text(int (*writer)(const bmodel *, int, std::vector<int> *), bmodel *m, std::string *text,
                std::vector<int> *written)
{
    return velmol::writer_text([&](int fd) { return writer(m, fd, written); }, text);
}

}  // namespace builder_gtk

using namespace builder_gtk;

int call_optimizer_window(GtkWidget *window)
{
    builder_win *b = win_of(window);
    bmodel *m = mol(b);
    if (!m || b->opt || m->nr_atoms == 0) return 0;
    deselect_all(m);
    hydro_fill(m, 0);
    m->build->display->free_spin = 0;
    const int limit = 500;
    if (m->nr_atoms > limit) {
        char text[160];
        std::snprintf(text, sizeof text, "Too many atoms (%d)!\nThe optimizer is limited to %d atoms.",
                      m->nr_atoms, limit);
        quick_message(text, "Optimize", QM_ERROR, b->window);
        return 0;
    }
    const int ff = m->ffld;
    for (int i = 0; i < m->nr_atoms; ++i) {
        const char *text = nullptr;
        if (ff != 0 && m->atom_type[i] == ELEM_OO)
            text =
                "The Universal force field cannot handle dummy atoms.\nAttach real atoms before "
                "optimizing with UFF or use the Sybyl5.2 FF.";
        else if (ff != 0 && m->uff_type[i] == 0)
            text =
                "Undefined atoms in the Universal force field.\nOptimize -> Check Atom Types "
                "before procceeding";
        else if (ff == 0 && m->sybyl_type[i] == 0)
            text =
                "Undefined atoms in the Sybyl5.2 force field.\nOptimize -> Check Atom Types "
                "before procceeding";
        if (text) {
            quick_message(text, "Optimize", QM_INFO, b->window);
            return 0;
        }
    }
    if (optimizer_types_refused(b)) return 0;
    changed(b, DOC_ATOMS);
    std::string input;
    std::vector<int> written;
    int ok = input_text(m, ff, &input, &written);
    if (!ok) {
        quick_message("Cannot write the optimizer's input.", "Optimize", QM_ERROR, b->window);
        return 0;
    }
    const char *program =
        ff != 0 ? b->conf->optimizer_uff_path.c_str() : b->conf->optimizer_sybyl_path.c_str();
    std::string command = shell_quote(program);
    init_quick_run(&b->run, m, written);
    // The snapshot the run starts from: Undo after the run and a failed run
    // come back to the geometry before it.
    b->edit.apply(UNDO_OPTIMIZE, [](bmodel *mol) {
        center_model(mol, 0);
        return true;
    });
    // The optimizer was given the coordinates before centring; its answers
    // replace the centred ones.
    b->opt = create_progress_child(b->window, b->run.nsteps, "Optimzation Progress", command.c_str(),
                                   input.data(), input.size(), b, quick_line, quick_end, nullptr);
    if (!b->opt) {
        builder_edit::held once(b->edit);
        b->edit.undo();
        char text[CONF_PATH + 64];
        std::snprintf(text, sizeof text, "Cannot start the optimizer %s", program);
        quick_message(text, "Optimize", QM_ERROR, b->window);
        changed(b, DOC_ATOMS);
        return 0;
    }
    return 1;
}

}  // namespace velmol
