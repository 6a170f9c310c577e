// Trajectory, grid-file and deck-reference readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "velmol/core/tests/core_test_util.h"
#include "velmol/core/records.h"
#include "velmol/core/traj_grid.h"

using namespace velmol;

using namespace coretest;

namespace {

std::string traj_step(int n, double shift, bool short_line = false)
{
    char buf[512];
    std::string s;
    std::snprintf(buf, sizeof buf, "  Dynamics step %d  time 0.%d\n", n, n);
    s += buf;
    std::snprintf(buf, sizeof buf, "  o   %12.6f %12.6f %12.6f\n", 0.0, 0.0, shift);
    s += buf;
    if (short_line) return s + "  h   1.0\n";
    std::snprintf(buf, sizeof buf, "  h   %12.6f %12.6f %12.6f\n", 1.43, 0.0, shift + 1.1);
    return s + buf;
}

model *two_atoms()
{
    model *m = create_model();
    model_add_atom(m, 7, 0, 0, 0);
    model_add_atom(m, 0, 1.4, 0, 1.1);
    return m;
}

}  // namespace

TEST(CoreTrajectory, CountAndSteps)
{
    capture cap;
    scratch tmp;
    // short atom lines: the engine's fixed record length would put the seek
    // past the wanted step, the header numbers find it
    write_file(tmp.path("job.trajec"), traj_step(1, 0.0) + traj_step(2, 0.5) + traj_step(3, 1.0, true));
    model *m = two_atoms();
    std::string res = tmp.path("job.vlm");
    EXPECT_EQ(read_traj_file(res.c_str(), m, -1), 3);
    EXPECT_EQ(read_traj_file(nullptr, m, 1), 1);
    EXPECT_DOUBLE_EQ(m->calc_data->traj_geom[0][2], 0.5);
    EXPECT_DOUBLE_EQ(m->calc_data->traj_geom[1][0], 1.43);
    EXPECT_EQ(read_traj_file(nullptr, m, 0), 0);
    EXPECT_DOUBLE_EQ(m->calc_data->traj_geom[1][2], 1.1);
    EXPECT_EQ(read_traj_file(nullptr, m, 2), -1);  // one atom line short
    EXPECT_TRUE(cap.has("Input error int .trajec file on line:\n"));
    EXPECT_EQ(read_traj_file(nullptr, m, 3), -1);  // no such step
    EXPECT_EQ(read_traj_file(nullptr, m, -5), -1);
    EXPECT_EQ(read_traj_file(tmp.path("none.vlm").c_str(), m, -1), -1);
    close_traj_file();
    destroy_model(m);
}

// Two windows' models, each with its own trajectory: a step read without a
// path after the other model's count must not take the other file's
// geometry; with its path the model counts its own file again.
TEST(CoreTrajectory, KeptFileServesOnlyTheModelThatCountedIt)
{
    capture cap;
    scratch tmp;
    write_file(tmp.path("a.trajec"), traj_step(1, 0.0) + traj_step(2, 0.5));
    write_file(tmp.path("b.trajec"), traj_step(1, 3.0) + traj_step(2, 3.5) + traj_step(3, 4.0));
    model *a = two_atoms(), *b = two_atoms();
    const std::string pa = tmp.path("a.vlm"), pb = tmp.path("b.vlm");
    EXPECT_EQ(read_traj_file(pa.c_str(), a, -1), 2);
    EXPECT_EQ(read_traj_file(pb.c_str(), b, -1), 3);
    EXPECT_EQ(read_traj_file(nullptr, a, 1), -1);
    EXPECT_EQ(read_traj_file(nullptr, b, 1), 1);
    EXPECT_DOUBLE_EQ(b->calc_data->traj_geom[0][2], 3.5);
    EXPECT_EQ(read_traj_file(pa.c_str(), a, 1), 1);
    EXPECT_DOUBLE_EQ(a->calc_data->traj_geom[0][2], 0.5);
    EXPECT_EQ(read_traj_file(nullptr, a, 0), 0);
    EXPECT_DOUBLE_EQ(a->calc_data->traj_geom[0][2], 0.0);
    EXPECT_EQ(read_traj_file(nullptr, b, 0), -1);
    close_traj_file();
    EXPECT_EQ(read_traj_file(nullptr, a, 0), -1);
    destroy_model(a);
    destroy_model(b);
}

// Header lines longer than a line buffer, with the words "Dynamics step"
// ending exactly where a 279-character piece ends: the number is in the
// rest of the line.
TEST(CoreTrajectory, LongHeaderLines)
{
    capture cap;
    scratch tmp;
    std::string pad(279 - 13, 'x');
    std::string text;
    for (int n = 1; n <= 2; n++) {
        std::string step = traj_step(n, 0.25 * n);
        text += pad + step.substr(2);  // "Dynamics step" now ends at column 279
    }
    write_file(tmp.path("long.trajec"), text);
    model *m = two_atoms();
    EXPECT_EQ(read_traj_file(tmp.path("long.vlm").c_str(), m, -1), 2);
    EXPECT_EQ(read_traj_file(nullptr, m, 1), 1);
    EXPECT_DOUBLE_EQ(m->calc_data->traj_geom[0][2], 0.5);
    EXPECT_EQ(read_traj_file(nullptr, m, 0), 0);
    EXPECT_DOUBLE_EQ(m->calc_data->traj_geom[1][2], 0.25 + 1.1);
    close_traj_file();
    destroy_model(m);
}

namespace {

mo_grid *grid_2x2x2()
{
    mo_grid *g = create_mo_grid();
    for (int k = 0; k < 3; k++) {
        g->points[k] = 2;
        g->origin[k] = -1.0;
        g->step[k] = 2.0;
    }
    return g;
}

std::string grid_text(double ox, int nvalues, const double *v)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "12345\n%f -1.000000 -1.000000\n2.000000 2.000000 2.000000\n2 2 2\n", ox);
    std::string s = buf;
    for (int i = 0; i < nvalues; i++) {
        std::snprintf(buf, sizeof buf, "%f\n", v[i]);
        s += buf;
    }
    return s;
}

}  // namespace

TEST(CoreGridFile, HeaderValuesAndHistogram)
{
    scratch tmp;
    mo_grid *g = grid_2x2x2();
    std::string p = tmp.path("b-ep.grid");
    double v01[8] = {0, 1, 0, 1, 0, 0, 1, 0};
    write_file(p, grid_text(-1.0, 8, v01));
    ASSERT_EQ(read_grid_file(p.c_str(), g), 8);
    EXPECT_DOUBLE_EQ(g->mapped_min, 0);
    EXPECT_DOUBLE_EQ(g->mapped_max, 1);
    EXPECT_EQ(g->histogram[0], 5);
    EXPECT_EQ(g->histogram[9], 3);
    EXPECT_EQ(g->top_bin, 0);
    EXPECT_DOUBLE_EQ(g->mapped[6], 1.0);
    // origin off by 2e-4: refused, only the extremes are reset
    write_file(p, grid_text(-1.0002, 8, v01));
    EXPECT_EQ(read_grid_file(p.c_str(), g), -1);
    EXPECT_EQ(g->mapped_max, -9999999.9);
    EXPECT_DOUBLE_EQ(g->mapped[6], 1.0);
    // a file cut short gives what it has and no new histogram
    double ramp[8] = {0.5, 0.25, 0.75, 1, 2, 3, 4, 5};
    write_file(p, grid_text(-1.0, 4, ramp));
    EXPECT_EQ(read_grid_file(p.c_str(), g), 4);
    EXPECT_EQ(g->histogram[0], 5);
    EXPECT_DOUBLE_EQ(g->mapped_max, 1.0);
    // equal values all count in the first bin
    double flat[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    write_file(p, grid_text(-1.0, 8, flat));
    EXPECT_EQ(read_grid_file(p.c_str(), g), 8);
    EXPECT_EQ(g->histogram[0], 8);
    // a value that is not a number (nan, inf) ends the values like a file
    // cut short: nothing after it is read onto the wrong points
    double odd[8] = {0, std::nan(""), 1, 1, 0, 0, 1, 0};
    write_file(p, grid_text(-1.0, 8, odd));
    EXPECT_EQ(read_grid_file(p.c_str(), g), 1);
    EXPECT_EQ(g->histogram[0], 8);
    odd[1] = INFINITY;
    write_file(p, grid_text(-1.0, 8, odd));
    EXPECT_EQ(read_grid_file(p.c_str(), g), 1);
    EXPECT_EQ(read_grid_file(tmp.path("none.grid").c_str(), g), -1);
    // counts beyond the grid are refused
    write_file(p, "1\n-1 -1 -1\n2 2 2\n200 2 2\n");
    EXPECT_EQ(read_grid_file(p.c_str(), g), -1);
    // counts at the ends of the integers, with origin and step that fit
    for (const char *counts : {"-2147483648 2 2", "2 2147483647 2", "2 2 -2147483647", "0 2 2"}) {
        write_file(p, std::string("1\n-1 -1 -1\n2 2 2\n") + counts + "\n0\n");
        EXPECT_EQ(read_grid_file(p.c_str(), g), -1) << counts;
        grid_file_reader r;
        EXPECT_EQ(grid_reader_open(&r, p.c_str(), g), 0) << counts;
    }
    destroy_mo_grid(g);
}

// The reader in pieces: a file is taken only when it holds exactly the
// grid's values; one line at a time gives the same outcome as all at once,
// and the grid is untouched until the read is complete.
TEST(CoreGridFile, ReaderInPiecesTakesExactlyTheGridsValues)
{
    scratch tmp;
    mo_grid *g = grid_2x2x2();
    std::string p = tmp.path("r-ep.grid");
    const double v[9] = {0, 1, 0, 1, 0, 0, 1, 0, 7};
    struct c {
        std::string text;
        int open, end;  // grid_reader_open, last grid_reader_step
    } cases[] = {
        {grid_text(-1.0, 8, v), 1, 0},
        {grid_text(-1.0, 8, v) + "\n  \n", 1, 0},                 // blank lines after the values
        {grid_text(-1.0, 7, v), 1, -1},                           // cut short
        {grid_text(-1.0, 9, v), 1, -1},                           // a value past the last point
        {grid_text(-1.0, 8, v) + "text\n", 1, -1},                // anything else after them
        {grid_text(-1.0, 3, v) + "nan\n1\n1\n1\n1\n1\n", 1, -1},  // nan among them
        {grid_text(-1.0002, 8, v), 0, -1},                        // origin off by 2e-4
        {"12345\n", 0, -1},                                       // no header
    };
    for (const c &k : cases) {
        for (long lines : {1L, 1000L}) {
            SCOPED_TRACE(k.text + " in pieces of " + std::to_string(lines));
            write_file(p, k.text);
            for (int i = 0; i < 8; i++) g->mapped[i] = -5.0;
            grid_file_reader r;
            ASSERT_EQ(grid_reader_open(&r, p.c_str(), g), k.open);
            if (!k.open) continue;
            EXPECT_EQ(r.key, "12345\n");
            int more, steps = 0;
            while ((more = grid_reader_step(&r, lines)) == 1) steps++;
            EXPECT_EQ(more, k.end);
            if (lines == 1 && k.end == 0) { EXPECT_GE(steps, 7); }
            EXPECT_EQ(grid_reader_store(&r, g), k.end == 0 ? 1 : 0);
            if (k.end == 0) {
                EXPECT_DOUBLE_EQ(g->mapped[6], 1.0);
                EXPECT_DOUBLE_EQ(g->mapped_max, 1.0);
                EXPECT_EQ(g->histogram[0], 5);
                EXPECT_EQ(g->histogram[9], 3);
            } else {
                EXPECT_DOUBLE_EQ(g->mapped[6], -5.0);
            }
        }
    }
    grid_file_reader none;
    EXPECT_EQ(grid_reader_open(&none, tmp.path("none.grid").c_str(), g), 0);
    EXPECT_EQ(grid_reader_step(&none, 10), -1);
    destroy_mo_grid(g);
}

TEST(CoreDeckReference, BuildFileBesideTheDeck)
{
    capture quiet;
    scratch tmp;
    ASSERT_EQ(mkdir(tmp.path("d").c_str(), 0700), 0);
    write_file(tmp.path("d/water.vlb"), "$coord 1\n$end\n");
    struct c {
        const char *deck_text;
        int want;
    } cases[] = {
        {"%MEM=10\nGEOM=VLB FILE=/elsewhere/water.vlb\n", 1},
        {"geom=vlb file=../other/water.vlb extra\r\n", 1},
        {"Geom=VLB FILE=water.vlb\n", 0},
        {"GEOM=VLB FILE=missing.vlb\n", 0},
        {"GEOM=VEL\nO 0 0 0\n", 0},
        {"GEOM=VLB FILE=\n", 0},
    };
    char out[256];
    for (const c &t : cases) {
        SCOPED_TRACE(t.deck_text);
        std::string deck = tmp.path("d/job.inp");
        write_file(deck, t.deck_text);
        EXPECT_EQ(get_referenced_vlb_file(deck.c_str(), out), t.want);
        EXPECT_EQ(std::string(out), t.want ? tmp.path("d/water.vlb") : std::string());
    }
    write_file(tmp.path("d/job.dat"), "GEOM=VLB FILE=water.vlb\n");
    EXPECT_EQ(get_referenced_vlb_file(tmp.path("d/job.dat").c_str(), out), 0);
    EXPECT_EQ(get_referenced_vlb_file(tmp.path("d").c_str(), out), 0);
}
