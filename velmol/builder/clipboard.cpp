// The builder's clipboard.
#include "velmol/builder/clipboard.h"

#include "velmol/core/topology.h"
#include "velmol/builder/auto_torsion.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/geom_edits.h"
#include "velmol/builder/joining.h"
#include "velmol/builder/undo.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace velmol {

using namespace velmol;

// One per process, shared by every builder window: what one window copies
// another pastes.
clipb *clipboard = nullptr;

namespace {

// Grows the clipboard until it can hold atoms and bonds.
bool grow_clipboard(clipb *c, int atoms, int bonds)
{
    // Both limits are tested again after each step, since one resize may satisfy one and not the
    // other.
    while (c->max_atoms < atoms || c->max_bonds < bonds)
        if (!resize_clipb(c)) return false;
    return true;
}

// Counts, types, coordinates and bond rows of a molecule or the clipboard
// into the other (which holds enough rows).
template <typename To, typename From>
void copy_content(To *dst, const From *src)
{
    // The counts are overwritten, so the old content is replaced, not added to. Bond rows can be
    // copied as they are because atoms keep their order and thus their indices. No capacity is
    // checked here; callers grow dst first.
    dst->nr_atoms = src->nr_atoms;
    dst->nr_bonds = src->nr_bonds;
    for (int i = 0; i < src->nr_atoms; ++i) {
        dst->atom_type[i] = src->atom_type[i];
        dst->sybyl_type[i] = src->sybyl_type[i];
        dst->uff_type[i] = src->uff_type[i];
        memcpy(dst->atom_coords[i], src->atom_coords[i], 3 * sizeof(double));
    }
    for (int j = 0; j < src->nr_bonds; ++j) memcpy(dst->bonds[j], src->bonds[j], 3 * sizeof(int));
}

void fill_segment(model *segment)
{
    if (!segment) return;
    if (!clipboard_to_segment(segment, clipboard)) return;
    // Just the segment's copy is moved; the clipboard keeps the molecule's coordinates, so a Paste
    // puts the atoms back where they were copied from.
    center_segment(segment);
    if (segment->calc_data) {
        // The old index belongs to the previous content, so it is cleared before the search.
        segment->calc_data->attach_atom = -1;
        segment->calc_data->attach_atom = find_attach_atom(segment);
    }
}

}  // namespace

// Copies the selected atoms and closes each bond that leaves the selection with a temporary
// ELEM_OO atom. These caps are added to the molecule itself, marked selected so that the same
// loops copy them, and removed at the end. With atom 0 selected in a two-atom molecule bonded 0-1,
// the cap becomes atom 2 and the clipboard gets two atoms and one bond. An empty selection still
// succeeds and leaves the clipboard empty.
int copy_selection(bmodel *m, model *segment)
{
    if (!m || !m->build || !m->build->sel_full) return 0;
    build *bd = m->build;
    // A leaving bond has exactly one selected end and needs one cap atom and one cap bond, so this
    // count sizes the reservation and the two vectors.
    int leaving = 0;
    for (int j = 0; j < m->nr_bonds; ++j) {
        int u = m->bonds[j][0], v = m->bonds[j][1];
        if (u < 0 || v < 0 || u >= m->nr_atoms || v >= m->nr_atoms) continue;
        if ((bd->sel_full[u] == 1) != (bd->sel_full[v] == 1)) ++leaving;
    }
    if (!reserve_model(m, m->nr_atoms + leaving, m->nr_bonds + leaving)) {
        fprintf(stderr, "Copy: error allocating memory\n");
        return 0;
    }
    // Allocated before the first cap is added: a failure here leaves no temporary atom behind, and
    // push_back later has its room already.
    std::vector<int> slot, caps;
    try {
        slot.assign((size_t)(m->nr_atoms + leaving + 1), -1);
        caps.reserve((size_t)leaving);
    } catch (...) {
        fprintf(stderr, "Copy: error allocating memory\n");
        return 0;
    }
    if (!clipboard) clipboard = create_clipboard();
    // Runs after reserve_model, so max_atoms and max_bonds include the caps and the unchecked
    // writes below stay in range.
    if (!clipboard || !grow_clipboard(clipboard, m->max_atoms, m->max_bonds)) {
        fprintf(stderr, "Error resizing the clipboard.\n");
        return 0;
    }
    // Copy leaves the molecule as it was; the temporary caps must not mark
    // it changed.
    const unsigned char modified = bd->modified;
    int used = 0;
    // nr_atoms is read again on each round, so the loop goes on to the caps added at the end and
    // copies them too.
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (bd->sel_full[i] != 1) continue;
        clipb *c = clipboard;
        c->atom_type[used] = m->atom_type[i];
        c->sybyl_type[used] = m->sybyl_type[i];
        c->uff_type[used] = m->uff_type[i];
        memcpy(c->atom_coords[used], m->atom_coords[i], 3 * sizeof(double));
        // slot maps a molecule index to its clipboard index: if atoms 2 and 5 are selected they
        // get 0 and 1, and the bond 2-5 is stored as 0-1.
        slot[i] = used++;
        const int bonds_now = m->nr_bonds;
        for (int j = 0; j < bonds_now; ++j) {
            int u = m->bonds[j][0], v = m->bonds[j][1];
            if (u != i && v != i) continue;
            int o = u == i ? v : u;
            if (o < 0 || o >= m->nr_atoms || bd->sel_full[o] == 1) continue;
            const double *po = m->atom_coords[o];
            int cap = model_add_atom(m, ELEM_OO, po[0], po[1], po[2]);
            if (cap < 0) continue;
            m->sybyl_type[cap] = 32;
            m->uff_type[cap] = 0;
            int cb = add_bond(m, cap, i, m->bonds[j][2]);
            // The cap starts at the place of the unselected neighbour; it is copied when the loop
            // reaches it, so the clipboard gets the position this call leaves.
            if (cb >= 0) optimize_bond_with_dummy(m, cb);
            bd->sel_full[cap] = 1;
            caps.push_back(cap);
        }
    }
    clipboard->nr_atoms = used;
    int nb = 0;
    // Must run while the caps are still in the molecule. The bond that left the selection has an
    // unselected end and is passed over; the cap's bond, with the same order, takes its place.
    for (int j = 0; j < m->nr_bonds; ++j) {
        int u = m->bonds[j][0], v = m->bonds[j][1];
        if (u < 0 || v < 0 || u >= m->nr_atoms || v >= m->nr_atoms) continue;
        if (bd->sel_full[u] != 1 || bd->sel_full[v] != 1) continue;
        clipboard->bonds[nb][0] = slot[u];
        clipboard->bonds[nb][1] = slot[v];
        clipboard->bonds[nb][2] = m->bonds[j][2];
        ++nb;
    }
    clipboard->nr_bonds = nb;
    // Goes from the last cap to the first: a removal moves the last atom into the freed slot, so
    // the indices still to be removed stay valid.
    for (size_t k = caps.size(); k-- > 0;) remove_atom_force(m, caps[k]);
    bd->modified = modified;
    get_bounding_box(m);
    fill_segment(segment);
    return 1;
}

int cut_selection(bmodel *m, model *segment)
{
    // Nothing is removed unless the copy succeeded.
    if (!copy_selection(m, segment)) return 0;
    build *bd = m->build;
    if (bd->display && bd->display->build_mode == 1 && bd->bond_sel_full) {
        for (;;) {
            // The search starts from the first bond after each drop, as bond indices may have
            // changed, and ends when no flag is 1.
            int k = -1;
            for (int j = 0; j < m->nr_bonds; ++j)
                if (bd->bond_sel_full[j] == 1) {
                    k = j;
                    break;
                }
            if (k < 0) break;
            drop_bond(m, k);
        }
    }
    // Removing an atom moves the last one into its slot, so the scan starts
    // again after each removal; it resumes at the freed slot, as everything
    // before it is unselected.
    for (int i = 0; i < m->nr_atoms;) {
        if (bd->sel_full[i]) {
            remove_atom(m, i);
            continue;
        }
        ++i;
    }
    build_redraw(m);
    save_to_undo(m, UNDO_CUT);
    return 1;
}

int paste_clipboard(bmodel *m)
{
    if (!m || !m->build || !clipboard) return 0;
    clipb *c = clipboard;
    if (!reserve_model(m, m->nr_atoms + c->nr_atoms, m->nr_bonds + c->nr_bonds)) {
        fprintf(stderr, "Error resizing the model.\n");
        return 0;
    }
    // The old atom count marks where the pasted atoms begin: with 10 atoms and 3 on the clipboard,
    // atoms 10 to 12 become the new selection. The zero offset keeps the clipboard's coordinates.
    const int n = m->nr_atoms;
    const double at_place[3] = {0, 0, 0};
    append_piece(m, c, at_place);
    deselect_all(m);
    for (int i = 0; i < 4; ++i) m->pick_atoms[i] = -1;
    for (int i = n; i < m->nr_atoms; ++i) m->build->sel_full[i] = 1;
    m->build->modified = 1;
    get_bounding_box(m);
    build_redraw(m);
    save_to_undo(m, UNDO_PASTE);
    return 1;
}

int segment_to_clipboard(clipb **p, model *m)
{
    if (!m) {
        printf("fmodel not created.\n");
        return 0;
    }
    if (!p) return 0;
    if (!*p) *p = create_clipboard();
    // Grown to the capacity of m, not just its counts, which is more than copy_content needs.
    if (!*p || !grow_clipboard(*p, m->max_atoms, m->max_bonds)) {
        printf("Error resizing the clipboard.\n");
        return 0;
    }
    copy_content(*p, m);
    return 1;
}

int clipboard_to_segment(model *m, clipb *c)
{
    if (!c) {
        printf("clipboard empty\n");
        return 0;
    }
    if (!m) {
        printf("fmodel not created.\n");
        return 0;
    }
    // Must come before copy_content, which writes rows without checking. The attachment atom is
    // not touched here; callers set it.
    while (m->max_atoms < c->max_atoms || m->max_bonds < c->max_bonds)
        if (!resize_model(m)) {
            printf("Error resizing segment.\n");
            return 0;
        }
    copy_content(m, c);
    return 1;
}

// Makes m the preview's model in place of the old one, which is destroyed, then fills the shared
// clipboard from it. undetermined is the caller's count; the bonds are not counted here.
int model_into_clipboard(model_data *preview, model *m, int undetermined, clipboard_question_fn ask,
                         void *data)
{
    if (!preview || !m) return 0;
    int view = 5, shown = 0, hide = 0;
    model *old = preview->model;
    if (old && old != m) {
        // The display options are read before destroy_model, so the new model is shown the way the
        // old one was. The starting values serve when there is no old model or it has no options.
        if (old->calc_data && old->calc_data->disp_opt) {
            const disp_opt *o = old->calc_data->disp_opt;
            view = o->draw_mode;
            shown = o->labels_shown;
            hide = o->h_hide;
        }
        destroy_model(old);
    }
    preview->model = m;
    preview->press_x = preview->press_y = 0;
    set_segment_defaults(preview, shown, view, hide);
    if (m->calc_data && m->calc_data->attach_atom == -1) m->calc_data->attach_atom = find_attach_atom(m);
    // Centred before it goes to the clipboard, unlike in copy_selection, so a Paste places this
    // model around the origin.
    center_segment(m);
    segment_to_clipboard(&clipboard, m);
    if (undetermined > 0 && ask) {
        char text[200];
        snprintf(text, sizeof text,
                 "%d bonds are undefined (shown as dotted lines).\n  Do you want to convert them to "
                 "single-order bonds?",
                 undetermined);
        // An answer other than 1 leaves the bonds undetermined in both the preview and the
        // clipboard.
        if (ask(data, text) == 1) {
            // The clipboard gets the same bonds, so a Paste places what the
            // preview shows.
            for (int j = 0; j < m->nr_bonds; ++j)
                if (m->bonds[j][2] == BOND_UNDETERMINED) m->bonds[j][2] = BOND_SINGLE;
            if (clipboard)
                for (int j = 0; j < clipboard->nr_bonds; ++j)
                    if (clipboard->bonds[j][2] == BOND_UNDETERMINED) clipboard->bonds[j][2] = BOND_SINGLE;
        }
    }
    return 1;
}

void set_segment_defaults(model_data *preview, int labels_shown, int view_mode, int h_hide)
{
    if (!preview || !preview->model) return;
    model *m = preview->model;
    if (m->calc_data && m->calc_data->disp_opt) {
        disp_opt *o = m->calc_data->disp_opt;
        o->mark_attach = 1;
        o->draw_mode = view_mode;
        o->labels_shown = labels_shown;
        o->h_hide = h_hide;
    }
    double half = 0;
    // Just x and y count, and just the box's size, so it does not matter that the model may be
    // centred later.
    for (int k = 0; k < 2; ++k) {
        double h = (m->bbox_max[k] - m->bbox_min[k]) / 2;
        if (h > half) half = h;
    }
    // Never below 10: a box 12 by 6 gives 6 * 2.414 = 14.49, while one 8 wide gives 9.66 and is
    // raised to 10.
    preview->distance = (float)(half * 2.414213562373095 > 10 ? half * 2.414213562373095 : 10);
}

void center_segment(model *m)
{
    if (!m || m->nr_atoms <= 0) return;
    double lo[3] = {1000.0, 1000.0, 1000.0}, hi[3] = {-1000.0, -1000.0, -1000.0};
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) {
            double v = m->atom_coords[i][k];
            if (v < lo[k]) lo[k] = v;
            if (v > hi[k]) hi[k] = v;
        }
    double shift[3];
    // The middle of the box, not the mean of the atoms, goes to the origin: x from 2 to 6 gives a
    // shift of -4 and ends as -2 to 2.
    for (int k = 0; k < 3; ++k) shift[k] = -(lo[k] + (hi[k] - lo[k]) * 0.5);
    for (int i = 0; i < m->nr_atoms; ++i)
        for (int k = 0; k < 3; ++k) m->atom_coords[i][k] += shift[k];
}

void set_segment_attachment(model **m)
{
    if (!m || !*m || !(*m)->calc_data) return;
    // An attachment atom already set is kept; -1 means none has been found yet.
    if ((*m)->calc_data->attach_atom == -1) (*m)->calc_data->attach_atom = find_attach_atom(*m);
}

}  // namespace velmol
