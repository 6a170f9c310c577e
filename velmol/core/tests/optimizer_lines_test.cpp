// The optimizer's lines as the builder reads them, and its coordinate
// blocks put back on the atoms they stand for.
#include "velmol/core/ext_inputs.h"
#include "velmol/core/optimizer_lines.h"
#include "velmol/core/records.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmol;

namespace {

TEST(OptimizerLines, EveryKindOfLine)
{
    struct Case {
        const char *line;
        // Fields that a line does not give are expected as zero, so the numbers of a failure or
        // unknown line are checked too. The text is empty for cycle and coordinate lines.
        int kind, cycle;
        double energy, rms;
        int has_coords;
        double x, y, z;
        const char *text;
    };
    // A field full of asterisks is how Fortran prints a number too wide for its format. Such a row
    // keeps its kind but has no coordinates, and one bad number of the three drops the whole
    // position: x, y and z are all expected as 0. The ***ERROR*** line loses its marker and
    // leading blanks, whereas unknown lines keep theirs.
    const Case cases[] = {
        {"**    12  Energy:     0.004122781   RMSG: 0.02929", OPT_LINE_CYCLE, 12, 0.004122781, 0.02929, 0, 0,
         0, 0, ""},
        {"**  1000  Energy:    -1.500000000   RMSG: 0.00001", OPT_LINE_CYCLE, 1000, -1.5, 0.00001, 0, 0, 0, 0,
         ""},
        {"@    0.0268487475   -1.5731512525   12.0000000000", OPT_LINE_STEP, 0, 0, 0, 1, 0.0268487475,
         -1.5731512525, 12.0, ""},
        {"!   -0.7570000000    0.5860000000   -1.2500000000", OPT_LINE_FINAL, 0, 0, 0, 1, -0.757, 0.586,
         -1.25, ""},
        {"!****************    0.5860000000   -1.2500000000", OPT_LINE_FINAL, 0, 0, 0, 0, 0, 0, 0, ""},
        // a position no molecule has moves no atom
        {"@    1e308   0.5   0.5", OPT_LINE_STEP, 0, 0, 0, 0, 0, 0, 0, ""},
        {"!    0.5   nan   0.5", OPT_LINE_FINAL, 0, 0, 0, 0, 0, 0, 0, ""},
        {"!    0.5   0.5   -inf", OPT_LINE_FINAL, 0, 0, 0, 0, 0, 0, 0, ""},
        {"*** GEOMRELAX Error Termination ***", OPT_LINE_FAILURE, 0, 0, 0, 0, 0, 0, 0,
         "*** GEOMRELAX Error Termination ***"},
        {"*** GEOMRELAX Cycle Limit Reached in Cycle 501 ***", OPT_LINE_LIMIT, 501, 0, 0, 0, 0, 0, 0,
         "*** GEOMRELAX Cycle Limit Reached in Cycle 501 ***"},
        {"  ***ERROR*** Insufficient Scratch Memory in Subroutine    GEOMRELAX", OPT_LINE_FAILURE, 0, 0, 0, 0,
         0, 0, 0, "Insufficient Scratch Memory in Subroutine    GEOMRELAX"},
        {" ** Error no.  2 in File IO routine <rdcntrl> **", OPT_LINE_OTHER, 0, 0, 0, 0, 0, 0, 0,
         " ** Error no.  2 in File IO routine <rdcntrl> **"},
        {"  Unable to find Keyword $gtol in <ffdata> file ", OPT_LINE_OTHER, 0, 0, 0, 0, 0, 0, 0,
         "  Unable to find Keyword $gtol in <ffdata> file "},
        {"** no cycle here", OPT_LINE_OTHER, 0, 0, 0, 0, 0, 0, 0, "** no cycle here"},
        {"     Available:      5000000   Requested:      5254500", OPT_LINE_OTHER, 0, 0, 0, 0, 0, 0, 0,
         "     Available:      5000000   Requested:      5254500"},
        {"", OPT_LINE_OTHER, 0, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        optimizer_line l;
        EXPECT_EQ(classify_optimizer_line(c.line, &l), c.kind);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.cycle, c.cycle);
        EXPECT_DOUBLE_EQ(l.energy, c.energy);
        EXPECT_DOUBLE_EQ(l.rms, c.rms);
        EXPECT_EQ(l.has_coords, c.has_coords);
        EXPECT_DOUBLE_EQ(l.xyz[0], c.x);
        EXPECT_DOUBLE_EQ(l.xyz[1], c.y);
        EXPECT_DOUBLE_EQ(l.xyz[2], c.z);
        EXPECT_EQ(l.text, c.text);
    }
    // A cycle line cut short keeps what it gives.
    optimizer_line l;
    // The kind alone does not promise the numbers: has_energy and has_rms tell a missing value
    // from a real zero, so a caller has to look at them before using either.
    EXPECT_EQ(classify_optimizer_line("**     7  Energy:", &l), OPT_LINE_CYCLE);
    EXPECT_EQ(l.cycle, 7);
    EXPECT_FALSE(l.has_energy);
    EXPECT_FALSE(l.has_rms);
    EXPECT_EQ(classify_optimizer_line(nullptr, &l), OPT_LINE_OTHER);
}

TEST(OptimizerLines, BlockLandsOnTheAtomsWritten)
{
    // Atoms 0 and 2 are written (1 is a dummy atom left out): row 0 moves
    // atom 0, row 1 atom 2; a row without numbers leaves its atom; the
    // dummy atom keeps its place.
    bmodel *m = create_empty_bmodel();
    model_add_atom(m, 7, 1, 2, 3);
    model_add_atom(m, 0, 4, 5, 6);
    model_add_atom(m, 0, 7, 8, 9);
    model_add_atom(m, 0, 10, 11, 12);
    // Type -1 marks the dummy atom. It has to be set before the map is built, since the map is
    // what leaves the atom out: four atoms then give three rows.
    m->atom_type[1] = -1;
    std::vector<int> written = written_atom_map(m);
    ASSERT_EQ(answer_block_rows(written), 3);
    std::vector<optimizer_line> rows(3);
    classify_optimizer_line("!    1.0000000000    0.0000000000    0.0000000000", &rows[0]);
    classify_optimizer_line("!    0.0000000000    2.0000000000    0.0000000000", &rows[1]);
    // This row belongs to atom 3. It holds its place in the block but has no coordinates.
    classify_optimizer_line("!", &rows[2]);
    // The result counts the atoms moved, not the rows given: three rows, of which two have
    // numbers.
    EXPECT_EQ(apply_answer_block(m, written, rows), 2);
    // Coordinates in the rows are in another unit than those in the model, and applying the block
    // multiplies by this factor: the 2.0 of row 1 becomes 3.77945332702 on atom 2.
    const double b = 1.88972666351;
    EXPECT_DOUBLE_EQ(m->atom_coords[0][0], b);
    EXPECT_DOUBLE_EQ(m->atom_coords[0][1], 0.0);
    EXPECT_DOUBLE_EQ(m->atom_coords[2][1], 2 * b);
    EXPECT_DOUBLE_EQ(m->atom_coords[2][0], 0.0);
    // Atoms left alone must not be scaled either, so 4, 5, 6 and 10, 11, 12 are expected exactly
    // as they were added.
    for (int c = 0; c < 3; ++c) {
        EXPECT_DOUBLE_EQ(m->atom_coords[1][c], 4.0 + c);
        EXPECT_DOUBLE_EQ(m->atom_coords[3][c], 10.0 + c);
    }
    // Rows beyond the map and a map beyond the model change nothing more.
    rows.resize(5, rows[0]);
    // The added rows are copies of row 0 and do have coordinates, so only the bounds can keep them
    // from being applied; index 99 lies far outside the four atoms. The count is 2 again because
    // rows give positions, not shifts, and the same two atoms are simply set once more.
    written.push_back(99);
    EXPECT_EQ(apply_answer_block(m, written, rows), 2);
    destroy_bmodel(m);
}

}  // namespace
