// The clipboard: copy with temporary caps, cut, paste and the copies between
// the clipboard and a segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "velmol/builder/clipboard.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/builder/tests/join_test_util.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"
#include "velmol/builder/tool_actions.h"
#include "velmol/builder/undo.h"

using namespace velmol;

namespace {

// The whole state a Copy must leave as it was.
struct Snapshot {
    // Coordinates and bond rows are flattened into plain vectors, three numbers per atom or bond,
    // so that two snapshots can be compared with the vectors' own equality.
    int atoms, bonds;
    std::vector<double> xyz;
    std::vector<int> types, rows;
    std::vector<unsigned char> sel;
    unsigned char modified;
    explicit Snapshot(const bmodel *m) : atoms(m->nr_atoms), bonds(m->nr_bonds), modified(m->build->modified)
    {
        for (int i = 0; i < m->nr_atoms; ++i) {
            for (int k = 0; k < 3; ++k) xyz.push_back(m->atom_coords[i][k]);
            types.push_back(m->atom_type[i]);
            types.push_back(m->sybyl_type[i]);
            types.push_back(m->uff_type[i]);
            sel.push_back(m->build->sel_full[i]);
        }
        // A row holds the two atom numbers and the order, so a bond that came back in another
        // place or with its ends swapped counts as a change too.
        for (int j = 0; j < m->nr_bonds; ++j)
            for (int k = 0; k < 3; ++k) rows.push_back(m->bonds[j][k]);
    }
    bool operator==(const Snapshot &o) const
    {
        // The doubles are compared exactly: a copy that shifted an atom and shifted it back with a
        // rounding error would fail here.
        return atoms == o.atoms && bonds == o.bonds && xyz == o.xyz && types == o.types && rows == o.rows &&
               sel == o.sel && modified == o.modified;
    }
};

// Ethane in a molecule with an undo list of its own, as a window's.
struct Ethane {
    // The molecule is handed the address of this list. Members are destroyed after the
    // destructor's body has run, so the list is still alive while destroy_bmodel works on the
    // molecule.
    undo_list undo;
    bmodel *m = create_empty_bmodel();
    model *piece = jt::fragment("ethane.vlf");
    int c1 = -1, c2 = -1;
    Ethane()
    {
        double at[3] = {0, 0, 0};
        insert_model(m, piece, at);
        deselect_all(m);
        // The first atom of type 5 becomes c1 and the other one c2; -1 marks a carbon that has not
        // been found yet.
        for (int i = 0; i < m->nr_atoms; ++i)
            if (m->atom_type[i] == 5) (c1 < 0 ? c1 : c2) = i;
        // The insertion itself must not count as an edit. The flag is cleared and the undo list
        // restarted only after it, so a test begins with an unmodified molecule and nothing to
        // undo.
        m->build->modified = 0;
        attach_undo_list(m, &undo);
        restart_undo(m);
    }
    ~Ethane()
    {
        destroy_model(piece);
        destroy_bmodel(m);
    }
};

// The clipboard is a global that outlives each test, so a test starts by dropping what an earlier
// one left. The pointer is reset as well, or the next copy would find a freed clipboard.
void empty_clipboard()
{
    destroy_clipb(clipboard);
    clipboard = nullptr;
}

}  // namespace

// Only c1 is selected, so all four of its bonds cross the edge of the selection. The clipboard
// must hold 1 carbon + 4 caps = 5 atoms and 4 bonds, with the carbon first.
TEST(Clipboard, CopyingOneCarbonOfEthaneCapsItsFourBonds)
{
    empty_clipboard();
    Ethane e;
    e.m->build->sel_full[e.c1] = 1;
    Snapshot before(e.m);
    ASSERT_EQ(copy_selection(e.m, nullptr), 1);
    EXPECT_TRUE(Snapshot(e.m) == before);
    ASSERT_NE(clipboard, nullptr);
    clipb *c = clipboard;
    ASSERT_EQ(c->nr_atoms, 5);
    ASSERT_EQ(c->nr_bonds, 4);
    EXPECT_EQ(c->atom_type[0], 5);
    // The tabulated length is converted from Angstrom to bohr before the 0.6 is added, so the 0.6
    // is in bohr. The sum is about 1.59211 bohr.
    const double cap = config_elements.bond_len[ELEM_OO] * ANG_TO_BOHR + 0.6;
    EXPECT_NEAR(cap, 1.59211, 1e-5);
    // Each cap lies on the line from the carbon to a former neighbour.
    std::vector<int> neighbours;
    // A bond may name the carbon at either end, so both columns are looked at.
    for (int j = 0; j < e.m->nr_bonds; ++j) {
        if (e.m->bonds[j][0] == e.c1) neighbours.push_back(e.m->bonds[j][1]);
        if (e.m->bonds[j][1] == e.c1) neighbours.push_back(e.m->bonds[j][0]);
    }
    ASSERT_EQ(neighbours.size(), 4u);
    std::vector<int> matched(4, 0);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(c->atom_type[i], ELEM_OO);
        EXPECT_EQ(c->sybyl_type[i], 32);
        EXPECT_EQ(c->uff_type[i], 0);
        double d[3], r = 0;
        for (int k = 0; k < 3; ++k) {
            d[k] = c->atom_coords[i][k] - c->atom_coords[0][k];
            r += d[k] * d[k];
        }
        r = std::sqrt(r);
        EXPECT_NEAR(r, cap, 1e-9);
        // Each cap's direction is compared with all four bond directions through the cosine of the
        // angle between them, which is 1 for parallel vectors. Two caps on one bond would count 2
        // for that neighbour and 0 for another, so a count of 1 everywhere proves one cap per
        // broken bond.
        for (int n = 0; n < 4; ++n) {
            double u[3], ru = 0, dot = 0;
            for (int k = 0; k < 3; ++k) {
                u[k] = e.m->atom_coords[neighbours[n]][k] - e.m->atom_coords[e.c1][k];
                ru += u[k] * u[k];
            }
            ru = std::sqrt(ru);
            for (int k = 0; k < 3; ++k) dot += u[k] / ru * d[k] / r;
            if (dot > 1 - 1e-12) ++matched[n];
        }
    }
    for (int n = 0; n < 4; ++n) EXPECT_EQ(matched[n], 1) << "neighbour " << n;
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(c->bonds[j][2], 0);
        // The inequality works as an exclusive or: exactly one end is the carbon at index 0, so no
        // cap is bonded to another cap.
        EXPECT_TRUE((c->bonds[j][0] == 0) != (c->bonds[j][1] == 0));
    }
}

TEST(Clipboard, CopyWithoutSelectionGivesAnEmptyClipboardAndSegment)
{
    empty_clipboard();
    Ethane e;
    // The segment starts as benzene, so its zero atoms afterwards show that the copy emptied it
    // and did not just leave it alone.
    model *segment = jt::fragment("benzene.vlf");
    ASSERT_EQ(copy_selection(e.m, segment), 1);
    EXPECT_EQ(clipboard->nr_atoms, 0);
    EXPECT_EQ(clipboard->nr_bonds, 0);
    EXPECT_EQ(segment->nr_atoms, 0);
    destroy_model(segment);
}

TEST(Clipboard, ClosedSelectionNeedsNoCapsAndFillsTheSegmentCentred)
{
    empty_clipboard();
    Ethane e;
    // With every atom selected no bond crosses the edge of the selection, so the 8 atoms and 7
    // bonds of ethane arrive without an extra cap.
    for (int i = 0; i < e.m->nr_atoms; ++i) e.m->build->sel_full[i] = 1;
    model *segment = jt::fragment("benzene.vlf");
    ASSERT_EQ(copy_selection(e.m, segment), 1);
    EXPECT_EQ(clipboard->nr_atoms, 8);
    EXPECT_EQ(clipboard->nr_bonds, 7);
    // This looks at the molecule, not the clipboard: a temporary cap left behind by the copy would
    // show up here.
    EXPECT_EQ(jt::count_element(e.m, ELEM_OO), 0);
    ASSERT_EQ(segment->nr_atoms, 8);
    EXPECT_EQ(segment->nr_bonds, 7);
    for (int k = 0; k < 3; ++k) {
        double lo = 1e9, hi = -1e9;
        for (int i = 0; i < segment->nr_atoms; ++i) {
            lo = std::min(lo, segment->atom_coords[i][k]);
            hi = std::max(hi, segment->atom_coords[i][k]);
        }
        // Lowest plus highest coordinate is zero when the middle of the bounding box lies at the
        // origin. It is the box that is centred, not the mean of the atoms.
        EXPECT_NEAR(lo + hi, 0.0, 1e-12);
    }
    EXPECT_EQ(segment->calc_data->attach_atom, find_attach_atom(segment));
    EXPECT_GE(segment->calc_data->attach_atom, 0);
    destroy_model(segment);
}

TEST(Clipboard, PasteAfterCopyLiesOnTopAndUndoRemovesIt)
{
    empty_clipboard();
    Ethane e;
    // Without a clipboard a paste returns 0 and must not leave an undo step that would restore
    // nothing.
    EXPECT_EQ(paste_clipboard(e.m), 0);
    EXPECT_EQ(get_undo_state(e.m).can_undo, 0);
    e.m->build->sel_full[e.c1] = 1;
    ASSERT_EQ(copy_selection(e.m, nullptr), 1);
    ASSERT_EQ(paste_clipboard(e.m), 1);
    ASSERT_EQ(e.m->nr_atoms, 8 + 5);
    ASSERT_EQ(e.m->nr_bonds, 7 + 4);
    // Pasted atoms are appended, so index 8 is the copied carbon. The match is exact because the
    // paste applies no offset.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.m->atom_coords[8][k], e.m->atom_coords[e.c1][k]);
    // The selection moves to the pasted atoms: c1 was selected for the copy and must be unselected
    // now, while 8 to 12 are selected.
    for (int i = 0; i < e.m->nr_atoms; ++i) EXPECT_EQ(e.m->build->sel_full[i], i >= 8) << i;
    undo_state s = get_undo_state(e.m);
    EXPECT_EQ(s.undo_kind, 110u);
    char name[25];
    action_name((int)s.undo_kind, name);
    EXPECT_STREQ(name, "Paste");
    // One undo step takes back the whole paste, atoms and bonds together.
    ASSERT_EQ(restore_from_undo(e.m), 1);
    EXPECT_EQ(e.m->nr_atoms, 8);
    EXPECT_EQ(e.m->nr_bonds, 7);
}

TEST(Clipboard, CutCapsTheNeighbourAndRecordsACut)
{
    empty_clipboard();
    Ethane e;
    // The second carbon with its hydrogens.
    e.m->build->sel_full[e.c2] = 1;
    // With its hydrogens added, c2's half of the molecule is selected and the carbon-carbon bond
    // is the only one cut. Each side therefore ends with 4 atoms and 1 cap.
    for (int j = 0; j < e.m->nr_bonds; ++j) {
        int u = e.m->bonds[j][0], v = e.m->bonds[j][1];
        if (u == e.c2 && e.m->atom_type[v] == 0) e.m->build->sel_full[v] = 1;
        if (v == e.c2 && e.m->atom_type[u] == 0) e.m->build->sel_full[u] = 1;
    }
    // The position is saved first because the cut removes this atom, and the direction of the new
    // cap is checked against it.
    double c2_pos[3];
    memcpy(c2_pos, e.m->atom_coords[e.c2], sizeof c2_pos);
    ASSERT_EQ(cut_selection(e.m, nullptr), 1);
    EXPECT_EQ(clipboard->nr_atoms, 4 + 1);
    EXPECT_EQ(e.m->nr_atoms, 4 + 1);
    std::vector<int> oo = jt::open_valences(e.m);
    ASSERT_EQ(oo.size(), 1u);
    // The remaining carbon is looked up through the cap's bond, since the cut may have renumbered
    // the atoms and c1 need not hold any more.
    int c = get_bond_pair(oo[0], e.m->bonds, e.m->nr_bonds);
    EXPECT_EQ(e.m->atom_type[c], 5);
    EXPECT_NEAR(jt::dist(e.m, oo[0], c), open_valence_cap_length(), 1e-9);
    // It points where the removed carbon was.
    double u[3], w[3], ru = 0, rw = 0, dot = 0;
    for (int k = 0; k < 3; ++k) {
        u[k] = e.m->atom_coords[oo[0]][k] - e.m->atom_coords[c][k];
        w[k] = c2_pos[k] - e.m->atom_coords[c][k];
        ru += u[k] * u[k];
        rw += w[k] * w[k];
    }
    for (int k = 0; k < 3; ++k) dot += u[k] * w[k];
    EXPECT_NEAR(dot / std::sqrt(ru * rw), 1.0, 1e-12);
    EXPECT_EQ(get_undo_state(e.m).undo_kind, 109u);
    // The star is the open valence and C the carbon that stayed, so this also checks that exactly
    // one cap is bonded to it.
    EXPECT_EQ(jt::rdkit_smiles(e.m), "*C");
    ASSERT_EQ(restore_from_undo(e.m), 1);
    EXPECT_EQ(e.m->nr_atoms, 8);
}

TEST(Clipboard, UnrestrictedCutDropsSelectedBondsBetweenUnselectedAtoms)
{
    empty_clipboard();
    Ethane e;
    e.m->build->display->build_mode = 1;
    int cc = get_bond_number(e.c1, e.c2, e.m->bonds, e.m->nr_bonds);
    // Only the bond is selected, no atom. All 8 atoms must stay, 7 - 1 = 6 bonds are left, and the
    // count of 8 also shows that no caps were added at the broken ends.
    e.m->build->bond_sel_full[cc] = 1;
    ASSERT_EQ(cut_selection(e.m, nullptr), 1);
    EXPECT_EQ(e.m->nr_atoms, 8);
    EXPECT_EQ(e.m->nr_bonds, 6);
    EXPECT_LT(get_bond_number(e.c1, e.c2, e.m->bonds, e.m->nr_bonds), 0);
}

// The bonds a cut removes renumber the others: a stored bond number names the
// same bond afterwards, and one that named a removed bond is unset.
TEST(Clipboard, UnrestrictedCutKeepsStoredBondNumbersOnTheirBonds)
{
    empty_clipboard();
    Ethane e;
    bmodel *m = e.m;
    m->build->display->build_mode = 1;
    const int cc = get_bond_number(e.c1, e.c2, m->bonds, m->nr_bonds);
    const int last = m->nr_bonds - 1;
    // The removed bond must not be the last one, otherwise the stored number would name the
    // removed bond itself. Number 6 is out of range once six bonds remain, so a preset_bond left
    // as it was fails the range check below.
    ASSERT_NE(cc, last);
    const int u = m->bonds[last][0], v = m->bonds[last][1];
    m->build->bond_sel_full[cc] = 1;
    m->build->preset_bond = last;
    m->build->tool_slots.len_bond = cc;
    ASSERT_EQ(cut_selection(m, nullptr), 1);
    const int now = m->build->preset_bond;
    ASSERT_TRUE(now >= 0 && now < m->nr_bonds);
    // The ends are compared as an unordered pair. The atom numbers taken before the cut still hold
    // because this cut removes no atom.
    EXPECT_EQ(std::min(m->bonds[now][0], m->bonds[now][1]), std::min(u, v));
    EXPECT_EQ(std::max(m->bonds[now][0], m->bonds[now][1]), std::max(u, v));
    EXPECT_EQ(m->build->tool_slots.len_bond, -1);
}

TEST(Clipboard, SegmentAndClipboardCopiesGrowEachOther)
{
    empty_clipboard();
    model *big = create_model();
    // Types, coordinates and bond orders vary with the index, so an entry lost or misplaced while
    // the arrays grow shows up as a wrong value and not only as a wrong count.
    for (int i = 0; i < 250; ++i) model_add_atom(big, i % 7, i, 2 * i, 3 * i);
    for (int i = 1; i < 250; ++i) model_add_bond(big, i - 1, i, i % 3);
    ASSERT_EQ(segment_to_clipboard(&clipboard, big), 1);
    ASSERT_GE(clipboard->max_atoms, 250);
    model *seg = create_model();
    ASSERT_EQ(clipboard_to_segment(seg, clipboard), 1);
    ASSERT_EQ(seg->nr_atoms, 250);
    ASSERT_EQ(seg->nr_bonds, 249);
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(seg->atom_type[i], i % 7);
        EXPECT_EQ(seg->atom_coords[i][2], 3.0 * i);
    }
    // Bond j was added with i = j + 1, hence the shift: bond 0 has order 1 % 3 = 1.
    for (int j = 0; j < 249; ++j) EXPECT_EQ(seg->bonds[j][2], (j + 1) % 3);
    EXPECT_EQ(segment_to_clipboard(&clipboard, nullptr), 0);
    EXPECT_EQ(clipboard_to_segment(nullptr, clipboard), 0);
    EXPECT_EQ(clipboard_to_segment(seg, nullptr), 0);
    destroy_model(big);
    destroy_model(seg);
    empty_clipboard();
}

namespace {
std::string asked;
int answer = 0;
// Stands in for the question dialog: it keeps the text for the test to compare and gives the
// answer set beforehand.
int ask(void *, const char *text)
{
    asked = text;
    return answer;
}
}  // namespace

TEST(Clipboard, ReadMoleculeIntoPreviewAndClipboard)
{
    empty_clipboard();
    model_data preview{};
    preview.model = jt::fragment("benzene.vlf");
    disp_opt *old = preview.model->calc_data->disp_opt;
    old->draw_mode = 2;
    old->labels_shown = 1;
    old->h_hide = 1;
    // The first round answers no, the second yes. Each round's model replaces the one in the
    // preview, so the second round takes its display options from the first round's model and
    // checks that they survive two replacements.
    for (int yes = 0; yes < 2; ++yes) {
        model *m = jt::fragment("butane_ends.vlf");
        m->bonds[0][2] = BOND_UNDETERMINED;
        m->bonds[3][2] = BOND_UNDETERMINED;
        double half = std::max(m->bbox_max[0] - m->bbox_min[0], m->bbox_max[1] - m->bbox_min[1]) / 2;
        answer = yes;
        asked.clear();
        ASSERT_EQ(model_into_clipboard(&preview, m, 2, ask, nullptr), 1);
        EXPECT_EQ(preview.model, m);
        EXPECT_EQ(asked,
                  "2 bonds are undefined (shown as dotted lines).\n  Do you want to convert them to "
                  "single-order bonds?");
        const disp_opt *o = m->calc_data->disp_opt;
        EXPECT_EQ(o->draw_mode, 2);
        EXPECT_EQ(o->labels_shown, 1);
        EXPECT_EQ(o->h_hide, 1);
        EXPECT_EQ(o->mark_attach, 1);
        // The distance follows the larger half width in x or y and is never below 10: a half width
        // of 4 gives 9.66 and so 10, one of 5 gives 12.07. The depth in z plays no part.
        EXPECT_FLOAT_EQ(preview.distance, (float)std::max(10.0, 2.414213562373095 * half));
        EXPECT_GE(m->calc_data->attach_atom, 0);
        ASSERT_EQ(clipboard->nr_atoms, m->nr_atoms);
        // These are the two bonds made undetermined above. The answer has to reach both the model
        // and the clipboard, so the conversion must come before the clipboard is filled.
        for (int j : {0, 3}) {
            int want = yes ? BOND_SINGLE : BOND_UNDETERMINED;
            EXPECT_EQ(m->bonds[j][2], want);
            EXPECT_EQ(clipboard->bonds[j][2], want);
        }
        for (int k = 0; k < 3; ++k) {
            double lo = 1e9, hi = -1e9;
            for (int i = 0; i < m->nr_atoms; ++i) {
                lo = std::min(lo, m->atom_coords[i][k]);
                hi = std::max(hi, m->atom_coords[i][k]);
                EXPECT_EQ(clipboard->atom_coords[i][k], m->atom_coords[i][k]);
            }
            EXPECT_NEAR(lo + hi, 0.0, 1e-12);
        }
    }
    // Without undetermined bonds nothing is asked; a first segment gets the
    // defaults.
    model_data fresh{};
    // The text is cleared first, or the question of the last round would pass for a new one.
    asked.clear();
    model *m = jt::fragment("ethane.vlf");
    ASSERT_EQ(model_into_clipboard(&fresh, m, 0, ask, nullptr), 1);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(m->calc_data->disp_opt->draw_mode, 5);
    EXPECT_EQ(m->calc_data->disp_opt->labels_shown, 0);
    destroy_model(fresh.model);
    destroy_model(preview.model);
    empty_clipboard();
}
