// Grids, grid files and keys, job-file words, shells, Gaussian products and
// the contraction kernels.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/alloc.h"
#include "velpoint/accum.h"
#include "velpoint/basis.h"
#include "velpoint/frame.h"
#include "velpoint/grid.h"
#include "velpoint/gto.h"
#include "velpoint/gtoprod.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"
#include "velpoint/output.h"
#include "util/tests/test_users.h"
#include "velpoint/tests/vp_testutil.h"

using namespace velpoint;

namespace {

// Each row gives the same half length, spacing and count to three axes. A count of 3 or more
// decides the step; with the counts 0 and 1 the spacing decides it instead. A zero half length is
// refused, and so is a count of 2 with no spacing.
TEST(VelpointGrid, BoxGridsFromCountsOrSpacings)
{
    // The first three fields go in; the others are what must come out: whether a grid is made at
    // all, its points per axis, its step and its origin. With count 30 the span of 2 is cut into
    // 29 steps, so the step is 2/29. With count 0 and spacing 0.5 it takes 2 / 0.5 + 1 = 5 points.
    struct c {
        double half, sp;
        int count;
        bool ok;
        int n;
        double step, origin;
    } tab[] = {
        {1, 0.5, 30, true, 30, 2.0 / 29, -1},
        {1, 0.5, 0, true, 5, 0.5, -1},
        {1, 0.3, 1, true, 8, 0.3, -1.05},  // ceil(6.67) + 1 points, span 2.1
        {1, 0, 2, false, 0, 0, 0},
        {1, 0, 3, true, 3, 1, -1},
        {0, 0.5, 10, false, 0, 0, 0},
    };
    for (const c &t : tab) {
        SCOPED_TRACE(t.count);
        double centre[3] = {0, 0, 0}, half[3] = {t.half, t.half, t.half}, sp[3] = {t.sp, t.sp, t.sp};
        int n[3] = {t.count, t.count, t.count};
        grid *g = make_box_grid(3, centre, half, sp, n);
        ASSERT_EQ(g != nullptr, t.ok);
        // A refused row has no grid to look at or free.
        if (!g) continue;
        EXPECT_EQ(g->counts[0], t.n);
        EXPECT_EQ(g->total, t.n * t.n * t.n);
        // The three axes are set up alike, so count, step and origin are each read from a
        // different one. In the 0.3 row, 8 points span 7 * 0.3 = 2.1, which is more than the 2
        // asked for; the excess is shared by both ends and the origin moves from -1 to -1.05.
        EXPECT_NEAR(g->steps[1], t.step, 1e-15);
        EXPECT_NEAR(g->origin[2], t.origin, 1e-14);
        EXPECT_EQ(grid_points(g).cartesian, 1);
        free_grid(g);
    }
    // Parallel half-axes are refused.
    double c3[3] = {0, 0, 0}, sp2[2] = {0.5, 0.5};
    int n2[2] = {5, 5};
    // The rows are x, y and z and the columns are the axes, so the two half-axes here are (1, 0,
    // 0) and (2, 0, 0).
    double r0[2] = {1, 2}, r1[2] = {0, 0}, r2[2] = {0, 0};
    double *h[3] = {r0, r1, r2};
    EXPECT_EQ(make_grid(2, c3, h, sp2, n2), nullptr);
}

// Checks the mapping between the running index, the index triple and the point in space. The last
// axis runs fastest: with counts 3, 4, 5 the index is 20 i + 5 j + k.
TEST(VelpointGrid, IndicesAndPoints)
{
    // Zero spacings leave the steps to the counts. The spans 2, 3 and 4 over 2, 3 and 4 intervals
    // give a step of 1 on each axis, and the origin is (0, 0.5, 1).
    double centre[3] = {1, 2, 3}, half[3] = {1, 1.5, 2}, sp[3] = {0, 0, 0};
    int n[3] = {3, 4, 5};
    grid *g = make_box_grid(3, centre, half, sp, n);
    ASSERT_NE(g, nullptr);
    const grid_points pts(g);
    int ijk[3];
    // 23 = 1 * 20 + 0 * 5 + 3, which is the triple (1, 0, 3).
    pts.index_to_ijk(ijk, 23);
    EXPECT_EQ(ijk[0], 1);
    EXPECT_EQ(ijk[1], 0);
    EXPECT_EQ(ijk[2], 3);
    EXPECT_EQ(pts.ijk_to_index(ijk), 23);
    double p[3];
    pts.index_to_point(p, 23);
    EXPECT_NEAR(p[0], 1.0, 1e-15);
    EXPECT_NEAR(p[1], 0.5, 1e-15);
    EXPECT_NEAR(p[2], 1 + 3 * 1.0, 1e-15);
    // A point between grid points maps to the lower one along each axis.
    double q[3] = {p[0] + 0.4, p[1] + 0.9, p[2] + 0.1};
    EXPECT_EQ(pts.point_to_index(q), 23);
    // The offsets 1.2 and 1.1 pass one whole step on the first two axes and 0.5 passes none on the
    // third, so the triple becomes (2, 1, 3), index 48.
    double q2[3] = {p[0] + 1.2, p[1] + 1.1, p[2] + 0.5};
    EXPECT_EQ(pts.point_to_index(q2), 2 * 20 + 1 * 5 + 3);
    free_grid(g);
    // Two axes: index 7 of 4 x 5 is (1, 2).
    double r0[2] = {1, 0}, r1[2] = {0, 1}, r2[2] = {0, 0};
    double *h[3] = {r0, r1, r2};
    double sp2[2] = {0, 0};
    int n2[2] = {4, 5};
    grid *g2 = make_grid(2, centre, h, sp2, n2);
    ASSERT_NE(g2, nullptr);
    // With two axes only the first two entries of ijk are looked at: 7 = 1 * 5 + 2.
    grid_points(g2).index_to_ijk(ijk, 7);
    EXPECT_EQ(ijk[0], 1);
    EXPECT_EQ(ijk[1], 2);
    free_grid(g2);
}

// With half-axes that are not at right angles a point can no longer be found one coordinate at a
// time. Each of the 27 points is compared with the origin plus whole multiples of the step
// vectors, then mapped back to its index.
TEST(VelpointGrid, ObliqueFramesReproduceTheStepVectors)
{
    double centre[3] = {0, 0, 0};
    double r0[3] = {1, 0.2, 0}, r1[3] = {0.3, 1, 0.1}, r2[3] = {0.1, -0.2, 1};
    double *h[3] = {r0, r1, r2};
    double sp[3] = {0, 0, 0};
    int n[3] = {3, 3, 3};
    grid *g = make_grid(3, centre, h, sp, n);
    ASSERT_NE(g, nullptr);
    const grid_points pts(g);
    // The flag is 0 here and 1 for the box grids above.
    EXPECT_EQ(pts.cartesian, 0);
    for (int idx = 0; idx < g->total; ++idx) {
        int ijk[3];
        pts.index_to_ijk(ijk, idx);
        double p[3];
        pts.index_to_point(p, idx);
        for (int c = 0; c < 3; ++c) {
            double want = g->origin[c];
            // axes[c][k] is coordinate c of the step along axis k, so a step vector is a column,
            // laid out like the half-axes passed in.
            for (int k = 0; k < 3; ++k) want += ijk[k] * g->axes[c][k];
            EXPECT_NEAR(p[c], want, 1e-12);
        }
        // Slightly inside the cell the index routine gives the same point back.
        double q[3] = {p[0] + 1e-9, p[1] + 1e-9, p[2] + 1e-9};
        EXPECT_EQ(pts.point_to_index(q), idx);
    }
    free_grid(g);
}

// Follows a grid file from its name through writing, matching by key and refusal, and ends with
// the keys themselves. The small grid g and its property p are used throughout, so the steps
// depend on the state the earlier ones leave in p->path and in the file.
TEST(VelpointGridFile, NamesOrderFormatAndKeys)
{
    char path[263];
    // The directory gets a slash only if it lacks one, and an empty directory gives a bare name. A
    // null number drops that part of the name along with its dash. The number is written as a
    // number, so 007 becomes 7.
    struct nc {
        const char *dir, *kind, *num, *want;
    } names[] = {{"/tmp/g", "moa", "12", "/tmp/g/A1-moa-12.grid"},
                 {"/tmp/g/", "moa", "12", "/tmp/g/A1-moa-12.grid"},
                 {"", "moa", "12", "A1-moa-12.grid"},
                 {"/tmp/g", "den", nullptr, "/tmp/g/A1-den.grid"},
                 {"/tmp/g", "nos", "007", "/tmp/g/A1-nos-7.grid"}};
    for (const nc &t : names) {
        ASSERT_EQ(make_grid_filename(path, "A1", t.dir, t.kind, t.num), 1);
        EXPECT_STREQ(path, t.want);
    }
    std::string longdir(300, 'd');
    // 300 characters cannot fit the 263 byte path, and the call reports 0.
    EXPECT_EQ(make_grid_filename(path, "A1", longdir.c_str(), "den", nullptr), 0);

    std::string dir = vpt::scratch_dir("gf");
    double centre[3] = {0.5, 0.5, 0.5}, half[3] = {0.5, 0.5, 0.5}, sp[3] = {1, 1, 1};
    int n[3] = {2, 2, 2};
    grid *g = make_box_grid(3, centre, half, sp, n);
    ASSERT_NE(g, nullptr);
    grid_property *p = new_grid_property(g);
    // Each value equals its own index, so the order of the lines in the file shows which element
    // was written where. Two are then replaced: one too small to show in six decimals and one
    // negative.
    for (int i = 0; i < 8; ++i) p->values[i] = i;
    p->values[1] = 0.0000004;
    p->values[2] = -1.5;
    std::snprintf(p->path, sizeof p->path, "%s/x-den.grid", dir.c_str());
    // With the last argument 1 the first axis runs fastest in the file, while in memory the last
    // one does. Memory index is 4 i + 2 j + k, so the lines are elements 0, 4, 2, 6, 1, 5, 3, 7.
    // The key stands alone on the first line.
    ASSERT_EQ(fout_double_scalar_property(p, 4242u, 1), 1);
    EXPECT_EQ(vpt::read_file(p->path),
              "4242\n0.000000 0.000000 0.000000\n1.000000 1.000000 1.000000\n2 2 2\n"
              "0.000000\n4.000000\n-1.500000\n6.000000\n0.000000\n5.000000\n3.000000\n7.000000\n");
    EXPECT_EQ(grid_file_matches(p->path, 4242u, g), 1);
    // The same file and grid under another key do not match.
    EXPECT_EQ(grid_file_matches(p->path, 4243u, g), 0);
    ASSERT_EQ(fout_double_scalar_property(p, 4242u, 0), 1);
    std::string z = vpt::read_file(p->path);
    // With the last argument 0 the values go out in memory order: 0, 1, 2, 3 and so on, element 1
    // printing as 0.000000.
    EXPECT_NE(z.find("2 2 2\n0.000000\n0.000000\n-1.500000\n3.000000\n"), std::string::npos);
    // A file cut short keeps its key line but is not reused.
    vpt::write_file(p->path, z.substr(0, z.size() - 9));
    EXPECT_EQ(grid_file_matches(p->path, 4242u, g), 0);
    // What another user planted at the name in a shared directory is not
    // read, even a link to the user's own matching file; a FIFO is not
    // waited on.
    if (vel_test::can_switch_users()) {
        // The file was cut short above, so it is written whole again before its content serves as
        // the planted copy.
        ASSERT_EQ(fout_double_scalar_property(p, 4242u, 1), 1);
        const std::string shared = vel_test::make_shared_dir(), planted = shared + "/x-den.grid";
        const std::string kept = vpt::read_file(p->path);
        // The directory and the file go to the test user, so that this file is the user's own
        // while the planted ones are not.
        ASSERT_EQ(chown(dir.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
        ASSERT_EQ(chown(p->path, vel_test::kTestUser, vel_test::kTestUser), 0);
        for (vel_test::plant_kind k : vel_test::kPlantKinds) {
            ASSERT_TRUE(vel_test::plant(k, planted, kept, p->path));
            EXPECT_EQ(vel_test::as_user(vel_test::kTestUser,
                                        [&] {
                                            // Opening a FIFO for reading can block until a writer
                                            // comes; the alarm's signal ends such a wait instead
                                            // of hanging the test run.
                                            alarm(vel_test::kHangSeconds);
                                            return grid_file_matches(planted.c_str(), 4242u, g);
                                        }),
                      0)
                << vel_test::plant_name(k);
        }
        // The counterpart of the refusals: the same user still matches the user's own file at its
        // own path, so the zeros above do not come from a user who cannot read grid files at all.
        EXPECT_EQ(
            vel_test::as_user(vel_test::kTestUser, [&] { return grid_file_matches(p->path, 4242u, g); }), 1);
        vel_test::remove_shared_dir(shared);
    }
    // A directory that does not exist: no file, failure reported.
    std::snprintf(p->path, sizeof p->path, "%s/none/x-den.grid", dir.c_str());
    EXPECT_EQ(fout_double_scalar_property(p, 1u, 1), 0);

    {
        // Grids large enough to be written in pieces (at several thread
        // counts, so in 1 to 24 pieces each going into the file as those before
        // it are there): every line in its place in both orders, as printf's
        // "%f" gives it.
        for (const auto &tc : {std::make_pair(70, 1), std::make_pair(70, 8), std::make_pair(130, 2),
                               std::make_pair(130, 3), std::make_pair(130, 8)}) {
            double c2[3] = {0, 0, 0}, h2[3] = {1, 1, 1}, s2[3] = {0, 0, 0};
            int n2[3] = {tc.first, 40 + tc.first / 2, 30};
            SCOPED_TRACE(tc.first);
            SCOPED_TRACE(tc.second);
            grid *big = make_box_grid(3, c2, h2, s2, n2);
            ASSERT_NE(big, nullptr);
            grid_property *q = new_grid_property(big);
            // The factor is 1/512, so many values need more than six decimals, and some lie
            // exactly halfway between two of them: element 4 is 4/512 - 0.75 = -0.7421875. A
            // formatter of its own must round these as printf does. The second term makes part of
            // the values negative.
            for (int i = 0; i < big->total; ++i) q->values[i] = (i % 977) * 0.001953125 - 0.75 * (i % 3);
            std::snprintf(q->path, sizeof q->path, "%s/big-den.grid", dir.c_str());
            for (int order : {0, 1}) {
                SCOPED_TRACE(order);
                set_pieces_wanted(tc.second);
                const int written = fout_double_scalar_property(q, 7u, order);
                // The count is process-wide state. It goes back to 0 before the assertion, which
                // would otherwise leave the test with the count still set for those that follow.
                set_pieces_wanted(0);
                ASSERT_EQ(written, 1);
                std::string text = vpt::read_file(q->path), want;
                char line[64];
                const grid_points pts(big);
                // Walks the lines in file order. For order 1 the triple is turned into its memory
                // index; for order 0 the line number itself is the memory index, and m merely
                // counts up.
                for (int k = 0; k < n2[2]; ++k)
                    for (int j = 0; j < n2[1]; ++j)
                        for (int i = 0; i < n2[0]; ++i) {
                            int ijk[3] = {i, j, k};
                            long m = order ? pts.ijk_to_index(ijk) : ((long)k * n2[1] + j) * n2[0] + i;
                            std::snprintf(line, sizeof line, "%f\n", q->values[m]);
                            want += line;
                        }
                size_t body = 0;
                // Skips the header: the key, two lines of coordinates and the counts. Each turn
                // moves body to the character after the next newline.
                for (int l = 0; l < 4; ++l) body = text.find('\n', body) + 1;
                EXPECT_EQ(text.compare(0, 2, "7\n"), 0);
                // Compared as a plain truth value, since a failing string comparison would print
                // both texts, several megabytes for the larger grid.
                EXPECT_TRUE(text.compare(body, std::string::npos, want) == 0);
            }
            free_grid_property(q);
            free_grid(big);
        }
    }

    // Keys follow every byte of the grid and chain through the seed.
    uint32_t k1 = grid_key(g, 7), k2 = grid_key(g, 8);
    EXPECT_NE(k1, k2);
    // The origin is 0 here, so even 1e-12 changes its bytes. Two grids that differ by this little
    // print the same header lines in the file, and only the key tells them apart.
    g->origin[0] += 1e-12;
    EXPECT_NE(grid_key(g, 7), k1);
    // a and b differ by a few units in the last place. The sum works on their 8 bytes, not on
    // rounded numbers, so the seed k1 gives two different results.
    double a = 1e-6, b = 1e-6 * (1 + 1e-15);
    EXPECT_NE(cache_key_sum(&a, 8, k1), cache_key_sum(&b, 8, k1));
    char t1[17], t2[17];
    // The text takes 16 characters and a terminating zero, which fills the 17 byte buffers
    // exactly.
    cache_key_text(k1, t1);
    cache_key_text(k1, t2);
    EXPECT_STREQ(t1, t2);
    EXPECT_EQ(std::strlen(t1), 16u);
    cache_key_text(k1 + 1, t2);
    EXPECT_STRNE(t1, t2);
    free_grid_property(p);
    free_grid(g);
}

// Small helpers for the words of job files: names to atomic numbers and back, inode numbers, and
// the word reader.
TEST(VelpointJobWords, ElementNumbersAndWords)
{
    // Case does not matter and digits after the letters are ignored. The remaining letters must
    // match a symbol as a whole: cla is not cut to Cl but gives 0, as do xx and a name with no
    // letters. The number 105 has two names, ha and db.
    struct e {
        const char *name;
        int z;
    } tab[] = {{"C1", 6}, {"c", 6},    {"Cl", 17},  {"cl1", 17}, {"CL2", 17}, {"C12", 6}, {"h", 1},
               {"he", 2}, {"ha", 105}, {"db", 105}, {"xx", 0},   {"cla", 0},  {"12", 0}};
    for (const e &t : tab) EXPECT_EQ(element_number(t.name), t.z) << t.name;
    char s[4];
    // The last argument chooses the case: 0 gives a capital first letter, 1 capitals throughout,
    // -1 small letters. The number 0 gives Xx, the counterpart of xx mapping to 0.
    EXPECT_STREQ(element_symbol(s, 17, 0), "Cl");
    EXPECT_STREQ(element_symbol(s, 17, 1), "CL");
    EXPECT_STREQ(element_symbol(s, 17, -1), "cl");
    EXPECT_STREQ(element_symbol(s, 0, 0), "Xx");
    struct stat st;
    ASSERT_EQ(stat((vpt::ref_dir() + "/water/water.out").c_str(), &st), 0);
    // The job is named without an extension, and the number is that of its .out file cut to 32
    // bits. A job that does not exist gives 0.
    EXPECT_EQ(get_inode((vpt::ref_dir() + "/water/water").c_str()), (uint32_t)st.st_ino);
    EXPECT_EQ(get_inode("/no/such/job"), 0u);
    // Keeps the letters and drops the digits. The result is allocated and the caller frees it.
    char *m = symbol_m("h12");
    EXPECT_STREQ(m, "h");
    std::free(m);

    // read_word: line ends are their own token; a last word without a newline is a word.
    std::string dir = vpt::scratch_dir("rw");
    // Leading blanks and a tab separate words, and the two newlines in a row must come back as two
    // separate line ends. The calls thus give ab, cd, -1, -1, ef.
    vpt::write_file(dir + "/w", "  ab\tcd\n\nef");
    FILE *f = std::fopen((dir + "/w").c_str(), "r");
    char w[128];
    EXPECT_EQ(read_word(f, w), 1);
    EXPECT_STREQ(w, "ab");
    EXPECT_EQ(read_word(f, w), 1);
    EXPECT_STREQ(w, "cd");
    EXPECT_EQ(read_word(f, w), -1);
    EXPECT_EQ(read_word(f, w), -1);
    EXPECT_EQ(read_word(f, w), 1);
    EXPECT_STREQ(w, "ef");
    std::fclose(f);
}

// Each text is written as a control file, read back and compared field by field, including the
// values that apply when a keyword is absent.
TEST(VelpointJobFiles, ControlKeywordsAndDefaults)
{
    std::string dir = vpt::scratch_dir("ctl");
    // The first row shows the defaults: one molecule, multiplicity 1, charge 0, closed shell,
    // intsize 2. In the second, charge -666 is read as 0 and the open shell occupations clear
    // closed. In the third, x is no number and is passed over, so 5 is the first valid count and
    // the later 6 does not replace it.
    struct c {
        const char *text;
        int natoms, nmol, mult, charge, nalpha, nbeta, closed, nd1, intsize;
    } tab[] = {
        {"$natoms 3\n", 3, 1, 1, 0, 0, 0, 1, 0, 2},
        {"$natoms 4 $charge -666 $nbeta 2 $multiplicity 3 $nalpha 4\n$ndummy 0 1\n$intsize 1\n", 4, 1, 3, 0,
         4, 2, 0, 1, 1},
        {"junk $natoms x $natoms 5 $natoms 6\n$nmol 2 $charge -1\n", 5, 2, 1, -1, 0, 0, 1, 0, 2},
    };
    for (const c &t : tab) {
        SCOPED_TRACE(t.text);
        vpt::write_file(dir + "/j.control", t.text);
        moldata *m = read_control((dir + "/j").c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->natoms, t.natoms);
        EXPECT_EQ(m->nmol, t.nmol);
        EXPECT_EQ(m->multiplicity, t.mult);
        EXPECT_EQ(m->charge, t.charge);
        EXPECT_EQ(m->nalpha, t.nalpha);
        EXPECT_EQ(m->nbeta, t.nbeta);
        EXPECT_EQ(m->closed, t.closed);
        // $ndummy takes two numbers, of which the second is looked at here; 0 1 gives 1.
        EXPECT_EQ(m->ndummy[1], t.nd1);
        EXPECT_EQ(m->intsize, t.intsize);
        EXPECT_EQ(m->nbits, 32);
        std::free(m);
    }
    // The number of atoms has no default: a file without it, or with a negative one, gives no
    // molecule.
    vpt::write_file(dir + "/j.control", "$nalpha 3\n");
    EXPECT_EQ(read_control((dir + "/j").c_str()), nullptr);
    vpt::write_file(dir + "/j.control", "$natoms -2\n");
    EXPECT_EQ(read_control((dir + "/j").c_str()), nullptr);
}

// Files for a basis of 3 functions, with c holding two orbitals one after the other. An intact
// file loads with or without orbital energies. A shortened one keeps its whole orbitals, and a
// header that does not fit gives no set.
TEST(VelpointJobFiles, OrbitalFileLayouts)
{
    std::string dir = vpt::scratch_dir("orb");
    std::vector<double> c = {1, 2, 3, 4, 5, 6};
    std::vector<double> e = {-0.5, 0.25};
    // intsize 2 goes with 4-byte header integers and 1 with 8-byte ones. The shortened file keeps
    // 16 + 24 + 4 = 44 bytes, enough for one orbital of three doubles, and loads with nmo 1 and no
    // energies. The last string has its length given, because a plain literal would end at its
    // first zero byte.
    struct c2 {
        std::string bytes;
        int intsize;
        bool ok;
        int nmo;
        bool values;
    } tab[] = {
        {vpt::orbital_file(2, 1, c, &e), 2, true, 2, true},
        {vpt::orbital_file(2, 1, c, &e, true), 1, true, 2, true},
        {vpt::orbital_file(2, 1, c), 2, true, 2, false},
        {vpt::orbital_file(2, 1, c, &e).substr(0, 16 + 8 * 3 + 4), 2, true, 1, false},  // cut in vector 2
        {vpt::orbital_file(2, 1, {1, 2, 3, 4}), 2, false, 0, false},  // record of another basis size
        {vpt::orbital_file(2, 1, c, &e, true), 2, false, 0, false},   // 8-byte header read as 4-byte
        {std::string("\x08\0\0\0", 4), 2, false, 0, false},
    };
    for (const c2 &t : tab) {
        vpt::write_file(dir + "/m.mos", t.bytes);
        moset *s = read_orbital_file((dir + "/m.mos").c_str(), 3, t.intsize);
        ASSERT_EQ(s != nullptr, t.ok) << t.bytes.size();
        if (!s) continue;
        EXPECT_EQ(s->nmo, t.nmo);
        EXPECT_EQ(s->status, 1);
        // Missing energies leave values null while the coefficients are still usable, so code that
        // reads energies must test the pointer first.
        EXPECT_EQ(s->values != nullptr, t.values);
        for (int k = 0; k < s->nmo; ++k)
            for (int m = 0; m < 3; ++m) EXPECT_EQ(s->coef[k][m], c[k * 3 + m]);
        free_moset(s);
    }
}

// The keys' checksum of a block: the system's xxHash library gives these
// (tools/velpoint/key_sum_values.py), for every path through the block (the
// 32-byte stripes, then 8, 4 and single bytes) and three seeds.
TEST(VelpointKeys, ChecksumOfBlocksAndSeeds)
{
    // The lengths pick the paths: 31 has no full stripe and goes through three words of 8, one of
    // 4 and three single bytes, while 71 is two stripes, then 4 and three single bytes. An empty
    // block still has a sum, and it depends on the seed.
    struct row {
        int length;
        uint32_t seed, sum;
    } rows[] = {
        {0, 0u, 0xbe9e32aeu},   {0, 1u, 0xe30c0458u},   {0, 2654435761u, 0x3eeeea4du},
        {1, 0u, 0x960e8c71u},   {1, 1u, 0xcac6a7aau},   {1, 2654435761u, 0x95b8ee4fu},
        {3, 0u, 0x42ddca0fu},   {3, 1u, 0xcecd7981u},   {3, 2654435761u, 0x1cf160f6u},
        {4, 0u, 0x0ab01167u},   {4, 1u, 0x45cd57dbu},   {4, 2654435761u, 0x4a5b3e0cu},
        {7, 0u, 0x52856c1fu},   {7, 1u, 0x58f4df70u},   {7, 2654435761u, 0x6b3f631fu},
        {8, 0u, 0x7638c96fu},   {8, 1u, 0x5a41a39fu},   {8, 2654435761u, 0x5fe268b3u},
        {15, 0u, 0x20a7fc67u},  {15, 1u, 0xf1954d09u},  {15, 2654435761u, 0xebb9d874u},
        {31, 0u, 0x01b94287u},  {31, 1u, 0xe82ec871u},  {31, 2654435761u, 0x6e57dc07u},
        {32, 0u, 0x16128187u},  {32, 1u, 0xb96ed7a7u},  {32, 2654435761u, 0x3b176816u},
        {33, 0u, 0x3199e1b7u},  {33, 1u, 0x0843aeecu},  {33, 2654435761u, 0x3ee1bf86u},
        {63, 0u, 0x700ab929u},  {63, 1u, 0x93d46c32u},  {63, 2654435761u, 0x5a8f7ae8u},
        {64, 0u, 0xaa6e7218u},  {64, 1u, 0xa6ab8dc3u},  {64, 2654435761u, 0xdefd1f28u},
        {71, 0u, 0x1deeb37au},  {71, 1u, 0x4195d9ecu},  {71, 2654435761u, 0x7d4e12ecu},
        {100, 0u, 0x1e484344u}, {100, 1u, 0x43ca6d63u}, {100, 2654435761u, 0x82bd5bceu},
    };
    unsigned char block[100];
    // 37 is odd, so the byte values do not repeat within the block, and a byte read twice or from
    // the wrong place changes the input.
    for (int i = 0; i < 100; ++i) block[i] = (unsigned char)(37 * i + 11);
    for (const row &r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(cache_key_sum(block, r.length, r.seed), r.sum);
        // The bytes are read where they lie: the same block at every alignment.
        for (int shift = 1; shift < 8; ++shift) {
            // The 8 spare bytes leave room for the largest shift, 7.
            std::vector<unsigned char> moved((size_t)r.length + 8);
            std::memcpy(moved.data() + shift, block, (size_t)r.length);
            EXPECT_EQ(cache_key_sum(moved.data() + shift, r.length, r.seed), r.sum);
        }
    }
    // Every single bit of a block and every seed bit change the sum.
    std::vector<unsigned char> b(200);
    for (size_t i = 0; i < b.size(); ++i) b[i] = (unsigned char)(i * 101 + 7);
    for (uint32_t seed : {0u, 0xdeadbeefu}) {
        const uint32_t k = cache_key_sum(b.data(), (int)b.size(), seed);
        // Counts the sums that stayed the same, so a failure reports one number instead of a line
        // for each of the 1632 trials of a seed.
        int same = 0;
        for (size_t bit = 0; bit < 8 * b.size(); ++bit) {
            b[bit / 8] ^= (unsigned char)(1u << (bit % 8));
            same += cache_key_sum(b.data(), (int)b.size(), seed) == k;
            // The same exclusive or restores the bit, so each trial differs from the original
            // block in one bit only.
            b[bit / 8] ^= (unsigned char)(1u << (bit % 8));
        }
        for (int bit = 0; bit < 32; ++bit)
            same += cache_key_sum(b.data(), (int)b.size(), seed ^ (1u << bit)) == k;
        EXPECT_EQ(same, 0);
    }
}

// Covers reading a large file in pieces, the checksum of the orbital set, the density matrix with
// its own checksum, and the refusal of coefficients that are not numbers.
TEST(VelpointJobFiles, LargeOrbitalFilesAndTheirChecksums)
{
    // A file of 9 MB (read in pieces on several threads), its coefficients
    // eighths of small integers, so that every product and sum of the density
    // matrix is exact and independent of the order of the additions.
    const int nb = 1024, nmo = 1100;
    std::vector<double> c((size_t)nb * nmo);
    // The values run from -1 to 1 in steps of 1/8; row 1, column 2 is (13 - 8) / 8 = 0.625.
    // Products are multiples of 1/64, and sums of a few of them stay exact in a double.
    for (int r = 0; r < nmo; ++r)
        for (int m = 0; m < nb; ++m) c[(size_t)r * nb + m] = ((r * 7 + m * 3) % 17 - 8) / 8.0;
    std::string dir = vpt::scratch_dir("bigorb");
    std::string whole = vpt::orbital_file(nmo, 1, c);
    // The second file says 1100 orbitals in its header but holds 700 whole rows and 100 bytes of
    // the next. The reader must take the count from what is there, not from the header.
    for (int rows : {nmo, 700}) {
        SCOPED_TRACE(rows);
        // Cut inside the row after the last one kept.
        vpt::write_file(dir + "/m.mos",
                        rows == nmo ? whole : whole.substr(0, 20 + (size_t)rows * nb * 8 + 100));
        moset *s = read_orbital_file((dir + "/m.mos").c_str(), nb, 2);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->nmo, rows);
        // One comparison over all rows is enough only because the rows lie in a single block; the
        // line after it checks that the row pointers step through that block by nb.
        EXPECT_EQ(std::memcmp(s->coef[0], c.data(), sizeof(double) * nb * rows), 0);
        for (int r = 0; r < rows; r += 97) EXPECT_EQ(s->coef[r], s->coef[0] + (size_t)r * nb);
        // The set's checksum: its count, then each row, chained.
        uint32_t k = cache_key_sum(&rows, sizeof rows, 0x6d6f7365u);
        for (int r = 0; r < rows; ++r) k = cache_key_sum(&c[(size_t)r * nb], (int)sizeof(double) * nb, k);
        EXPECT_EQ(s->checksum, k);
        if (rows == nmo) {
            // Closed shell (twice the 5 occupied alpha orbitals) and open shell
            // (5 alpha and 3 beta), rows in several blocks of the products.
            for (int closed : {1, 0}) {
                SCOPED_TRACE(closed);
                const int na = 5, nbeta = closed ? 0 : 3;
                // A closed shell passes no beta set and no beta count. The open shell case uses
                // the same orbitals for both spins, so the first 3 count twice and the next 2
                // once.
                double **t = Compute_density(s, closed ? nullptr : s, na, nbeta, closed, nb);
                ASSERT_NE(t, nullptr);
                uint32_t want = 0;
                bool same = true;
                std::vector<double> row;
                for (int i = 0; i < nb; ++i) {
                    // Row i of the triangle has i + 1 elements, and only those are compared and
                    // summed; there is no upper half in memory.
                    row.assign((size_t)i + 1, 0.0);
                    for (int j = 0; j <= i; ++j) {
                        double a = 0, b = 0;
                        for (int o = 0; o < na; ++o) a += c[(size_t)o * nb + i] * c[(size_t)o * nb + j];
                        for (int o = 0; o < nbeta; ++o) b += c[(size_t)o * nb + i] * c[(size_t)o * nb + j];
                        row[j] = closed ? 2 * a : a + b;
                    }
                    same = same && std::memcmp(row.data(), t[i], sizeof(double) * (i + 1)) == 0;
                    // The chain starts from 0 and takes one row at a time, as density_checksum
                    // must do to give the same number.
                    want = cache_key_sum(row.data(), (int)sizeof(double) * (i + 1), want);
                }
                EXPECT_TRUE(same);
                EXPECT_EQ(density_checksum(t, nb), want);
                // The checksum made beside the blocks, at thread counts that cut
                // the rows into other blocks: the same matrix and the same sum.
                for (int threads : {1, 2, 3, 8}) {
                    SCOPED_TRACE(threads);
                    set_pieces_wanted(threads);
                    uint32_t sum = 0;
                    double **u = Compute_density(s, closed ? nullptr : s, na, nbeta, closed, nb, &sum);
                    // Reset before the assertion, so that a failure here does not leave the thread
                    // count behind.
                    set_pieces_wanted(0);
                    ASSERT_NE(u, nullptr);
                    EXPECT_EQ(sum, want);
                    // the bits are what must match
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                    EXPECT_EQ(std::memcmp(u[0], t[0], sizeof(double) * nb * (nb + 1) / 2), 0);
                    dealloc_tri_double_block(u);
                }
                dealloc_tri_double_block(t);
            }
        }
        free_moset(s);
    }
    // A coefficient that is no number anywhere in the rows kept refuses the
    // file, whichever of the pieces read on their threads holds it, and
    // whichever of a piece's steps of 256 KiB (checked as each is read); one
    // in the row cut short after them is not kept and refuses nothing.
    const size_t step = (size_t(256) << 10) / sizeof(double);
    // A position counts doubles from the first coefficient. With two pieces the 1100 rows divide
    // at row 550, which is where the entries around the half are placed.
    struct spoil {
        const char *name;
        size_t at;
        int cut;  // rows kept by a file cut inside the next one, or 0
    } spoils[] = {{"first value", 0, 0},
                  {"last value of a first step", step - 1, 0},
                  {"first value of a second step", step, 0},
                  {"a later step of the second half", (size_t)550 * nb + 3 * step + 5, 0},
                  {"last value of the first half", (size_t)550 * nb - 1, 0},
                  {"first value of the second half", (size_t)550 * nb, 0},
                  {"last value", (size_t)nmo * nb - 1, 0},
                  {"last value kept of a file cut short", (size_t)700 * nb - 1, 700},
                  {"in the row cut short", (size_t)700 * nb + 3, 700}};
    for (const spoil &t : spoils) {
        SCOPED_TRACE(t.name);
        // In a whole file any bad value refuses it. In a cut one only those before row 700 do:
        // position 700 * nb - 1 is the last kept, and 700 * nb + 3 is already in the dropped row.
        const bool refused = !t.cut || t.at < (size_t)t.cut * nb;
        std::string file = whole;
        const double bad = std::nan("");
        // The coefficients start 20 bytes into the file, so the double at position at begins at 20
        // + 8 * at. Eight bytes replace eight, and nothing after them moves.
        file.replace(20 + 8 * t.at, 8, (const char *)&bad, 8);
        if (t.cut) file.resize(20 + (size_t)t.cut * nb * 8 + 100);
        vpt::write_file(dir + "/m.mos", file);
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            set_pieces_wanted(threads);
            moset *s = read_orbital_file((dir + "/m.mos").c_str(), nb, 2);
            set_pieces_wanted(0);
            // A failure recorded by a refused file would still stand when the next one is read, so
            // it is forgotten after each turn.
            vp_clear_failure();
            EXPECT_EQ(s == nullptr, refused);
            if (s) { EXPECT_EQ(s->nmo, t.cut ? t.cut : nmo); }
            // s is null for a refused file, and free_moset is called all the same.
            free_moset(s);
        }
    }
}

TEST(VelpointJobFiles, DensityMatricesSumEachElementInOrbitalOrder)
{
    // Coefficients whose products round: every element must be the plain sum
    // over the occupied orbitals in their order, each product rounded before it
    // is added (no fused multiply-add, no other order), so the matrix and the
    // checksum that keys grid files are the same on every machine. Sizes that
    // leave partial blocks of rows and columns.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // 1 and 7 are smaller than a block may be, and 301 is odd, so it leaves a remainder for any
    // even block size.
    for (int nb : {1, 7, 301}) {
        const int nmo = 40;
        std::vector<double> c((size_t)nb * nmo);
        for (double &x : c) x = u(rng);
        // The sets are built by hand, zeroed so that unused pointers are null. The coefficients
        // come from alloc_2d_double_block because free_moset releases them at the end.
        moset *s = (moset *)std::calloc(1, sizeof(moset));
        s->nmo = nmo;
        s->status = 1;
        s->coef = alloc_2d_double_block(nmo, nb);
        std::memcpy(s->coef[0], c.data(), sizeof(double) * c.size());
        moset *b = (moset *)std::calloc(1, sizeof(moset));
        b->nmo = nmo;
        b->status = 1;
        b->coef = alloc_2d_double_block(nmo, nb);
        // The beta orbitals differ from the alpha ones, so a mix-up of the two sets changes the
        // result.
        for (size_t i = 0; i < c.size(); ++i) b->coef[0][i] = u(rng);
        for (int closed : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "nb " << nb << " closed " << closed);
            const int na = 37, nbeta = closed ? 0 : 29;
            double **t = Compute_density(s, closed ? nullptr : b, na, nbeta, closed, nb);
            ASSERT_NE(t, nullptr);
            int differ = 0;
            for (int i = 0; i < nb; ++i)
                for (int j = 0; j <= i; ++j) {
                    // volatile forces each product and each partial sum to be stored as a double.
                    // The compiler can then neither fuse the multiplication with the addition nor
                    // reorder the sum, and this loop gives the rounding the matrix must have.
                    volatile double x = 0, y = 0;
                    for (int o = 0; o < na; ++o) {
                        volatile double p = s->coef[o][i] * s->coef[o][j];
                        x = x + p;
                    }
                    for (int o = 0; o < nbeta; ++o) {
                        volatile double p = b->coef[o][i] * b->coef[o][j];
                        y = y + p;
                    }
                    // The doubling comes after the sum, and the two spins are summed apart and
                    // added once at the end. Adding beta products onto the alpha sum would round
                    // differently.
                    double want = closed ? 2 * x : x + y;
                    // the bits are what must match
                    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
                    differ += std::memcmp(&want, &t[i][j], sizeof want) != 0;
                }
            EXPECT_EQ(differ, 0) << "elements that differ from the sum in orbital order";
            dealloc_tri_double_block(t);
        }
        free_moset(s);
        free_moset(b);
    }
}

// Type words must match exactly, case included: D and d6x give 0. The rest checks the order that
// order_shells leaves, the first function of each shell, and the maxima that size the work arrays.
TEST(VelpointShells, TypeWordsOrderAndMaxima)
{
    EXPECT_EQ(shell_type_code("d6"), 5);
    EXPECT_EQ(shell_type_code("g"), 11);
    EXPECT_EQ(shell_type_code("D"), 0);
    EXPECT_EQ(shell_type_code("d6x"), 0);
    atomdata at[3] = {};
    at[0].atomic_number = 8;
    at[1].atomic_number = 1;
    at[2].atomic_number = 6;
    shell s[4] = {};
    // The leading numbers are the type code, the functions, the contraction columns and the
    // primitives of the shell. The order is mixed on purpose, and the centres serve to recognise
    // the shells after sorting.
    s[0] = {2, 3, 1, 3, 0, nullptr, nullptr, &at[0]};  // p, 3 primitives, O
    s[1] = {1, 1, 1, 1, 0, nullptr, nullptr, &at[1]};  // s, 1 primitive, H
    s[2] = {1, 1, 1, 6, 0, nullptr, nullptr, &at[2]};  // s, 6 primitives, C
    s[3] = {4, 5, 2, 3, 0, nullptr, nullptr, &at[0]};  // d, 2 columns
    order_shells(s, 4);
    // Lower types come first, and of the two s shells the one with six primitives on carbon
    // precedes the one with a single primitive on hydrogen.
    EXPECT_EQ(s[0].center, &at[2]);
    EXPECT_EQ(s[1].center, &at[1]);
    EXPECT_EQ(s[2].type, 2);
    EXPECT_EQ(s[3].type, 4);
    // Functions are counted from 1 in the new order: the two s shells take 1 and 2, the p shell 3
    // to 5, and the d shell starts at 6.
    EXPECT_EQ(s[0].nfirst, 1);
    EXPECT_EQ(s[2].nfirst, 3);
    EXPECT_EQ(s[3].nfirst, 6);
    moldata m = {};
    m.shells = s;
    m.nshell = 4;
    EXPECT_EQ(max_shell_l(&m), 2);
    EXPECT_EQ(max_shell_ngc(&m), 2);
    EXPECT_EQ(max_shell_nprim(&m), 6);
    // Cartesian size counts here, so the d shell has 6 functions although it ends up with 5, and
    // its two columns make the largest block 6 * 2 = 12.
    EXPECT_EQ(max_shell_ncart(&m), 6);
    EXPECT_EQ(max_shell_block(&m), 12);
    s[1].type = 3;
    // Giving type 3 to a shell with one column does not raise the maximum above the 2 of the d
    // shell.
    EXPECT_EQ(max_shell_ngc(&m), 2);
}

TEST(VelpointShells, CartesianToSphericalAndDensityBlocks)
{
    // d x s block: rows xx, yy, zz, xy, xz, yz of one column.
    double blk[6] = {1, 2, 3, 4, 5, 6}, scratch[64];
    double *rows[1] = {blk};
    // The conversion works in place and leaves five rows for six. The first becomes (6 - 1 - 2) /
    // (2 sqrt 3) = 0.866 and the second -0.5; xy, xz and yz keep their values and move up one
    // place, so 4 is found at index 2.
    cart_to_spherical(rows, scratch, 4, 1, 1, 1, 1);
    EXPECT_NEAR(blk[0], (2 * 3 - 1 - 2) / (2 * std::sqrt(3.0)), 1e-15);
    EXPECT_NEAR(blk[1], (1 - 2) * 0.5, 1e-15);
    EXPECT_EQ(blk[2], 4);
    EXPECT_EQ(blk[4], 6);
    // s x d: the inner index transforms the same way.
    double b2[6] = {1, 2, 3, 4, 5, 6};
    rows[0] = b2;
    cart_to_spherical(rows, scratch, 1, 1, 4, 1, 1);
    EXPECT_NEAR(b2[0], (2 * 3 - 1 - 2) / (2 * std::sqrt(3.0)), 1e-15);
    // Cartesian pairs stay as they are.
    double b3[36];
    for (int i = 0; i < 36; ++i) b3[i] = i;
    rows[0] = b3;
    // Type 5 is the d shell kept with its six Cartesian functions, so the 6 x 6 block has nothing
    // to convert.
    cart_to_spherical(rows, scratch, 5, 1, 5, 1, 1);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(b3[i], i);

    double **D = alloc_tri_double_array(4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j <= i; ++j) D[i][j] = 10 * i + j + 1;
    double out[16];
    // Shell of functions 2..4 (nfirst 2, size 3) with itself.
    double mx = density_block(D, out, 2, 1, 3, 2, 1, 3);
    double want[9] = {D[1][1], 0, 0, 2 * D[2][1], D[2][2], 0, 2 * D[3][1], 2 * D[3][2], D[3][3]};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], want[i]);
    // The returned number is the largest entry of the finished block, doubling included: 2 * 33 =
    // 66, not 34.
    EXPECT_EQ(mx, 2 * D[3][2]);
    dealloc_tri_double_array(D, 4);
}

// Checks the parts of a product of two Gaussians: tables of powers, the polynomial around the new
// centre, the exponential factor, and the binomial coefficients.
TEST(VelpointGaussianProducts, PowersExpansionAndFactor)
{
    double p[4];
    powx(p, 3, -2);
    EXPECT_EQ(p[3], -8);
    // A base as small as 1e-16 is taken as zero: the first power is exactly 0 while the power 0
    // stays 1.
    powx(p, 3, 1e-16);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 0);
    // f_j of (x + PA)^l (x + PB)^m against the expanded polynomial.
    double PA = 0.7, PB = -1.3;
    for (int l = 0; l <= 3; ++l)
        for (int m = 0; m <= 3; ++m) {
            // Powers 0 to 3 need four places, and the product of two cubics has degree 6, hence
            // seven coefficients.
            double xa[4], xb[4], fj[7];
            powx(xa, l, PA);
            powx(xb, m, PB);
            fjlm(fj, l, m, xa, xb);
            for (double x : {-0.9, 0.4, 1.7}) {
                // Two polynomials of degree at most 6 could still agree at three points by chance,
                // but the loop repeats this for each pair of l and m with the same shifts.
                double lhs = std::pow(x + PA, l) * std::pow(x + PB, m), rhs = 0;
                for (int j = 0; j <= l + m; ++j) rhs += fj[j] * std::pow(x, j);
                EXPECT_NEAR(lhs, rhs, 1e-12) << l << " " << m;
            }
        }
    double A[3] = {0, 0, 0}, B[3] = {1, 2, 2};
    EXPECT_EQ(gauss_product_factor(A, A, 1, 2), 1);
    // The exponent is a b / (a + b) times the squared distance: 2/3 * (1 + 4 + 4) = 6. For equal
    // centres the distance is 0 and the factor is exactly 1.
    EXPECT_NEAR(gauss_product_factor(A, B, 1, 2), std::exp(-2.0 / 3 * 9), 1e-15);
    // The binomial table against C(n, k) = n! / (k! (n - k)!) in exact
    // integers, over the whole table, and zero past each row.
    for (int n = 0; n <= kBinomialMaxOrder; ++n) {
        unsigned long long c = 1;  // C(n, k), built by c * (n - k) / (k + 1)
        for (int k = 0; k <= kBinomialMaxOrder; ++k) {
            EXPECT_EQ(gtoprod_binomial(n, k), k <= n ? static_cast<double>(c) : 0.0) << n << " " << k;
            // The division leaves no remainder, because c * (n - k) equals (k + 1) times the next
            // coefficient. Row 4 runs 1, 4, 6, 4, 1. The condition also keeps n - k from going
            // negative before it is converted to unsigned.
            if (k <= n) c = c * (n - k) / (k + 1);
        }
    }
    // Orders outside the table give 0 instead of reading beyond it.
    EXPECT_EQ(gtoprod_binomial(-1, 0), 0.0);
    EXPECT_EQ(gtoprod_binomial(kBinomialMaxOrder + 1, 1), 0.0);
}

// The kernels come one per block size, picked by a function that takes the size. A caller must be
// ready for a null pointer when a size has no kernel, as with 2 at the end.
TEST(VelpointKernels, EveryMemberTouchesExactlyItsBlock)
{
    const int sizes[] = {1,  3,  4,  6,  9,   10,  12,  15,  16,  18,  21,  24,  28,  30,  36,  40,  45,
                         60, 63, 84, 90, 100, 112, 126, 150, 168, 210, 225, 280, 315, 420, 441, 588, 784};
    for (int n : sizes) {
        SCOPED_TRACE(n);
        // Each array has four elements more than the block, and those of d hold 7. They stay in
        // the expected vector too, so a kernel that writes past its size fails the comparison.
        std::vector<double> a(n + 4), b(n + 4), d(n + 4, 7.0), want(n + 4, 7.0);
        for (int i = 0; i < n + 4; ++i) a[i] = 0.5 + i, b[i] = 1.0 / (i + 3);
        ASSERT_NE(intc_zero_for_size(n), nullptr);
        intc_zero_for_size(n)(d.data());
        for (int i = 0; i < n; ++i) want[i] = 0;
        EXPECT_EQ(d, want);
        intc_accum_for_size(n)(a.data(), b.data(), d.data());
        for (int i = 0; i < n; ++i) want[i] = b[i] * a[i];
        EXPECT_EQ(d, want);
        // d already holds these products; if init added to it instead of overwriting, the values
        // would double.
        intc_init_for_size(n)(a.data(), b.data(), d.data());
        EXPECT_EQ(d, want);
        // Now d is not zero, which shows that accum adds to what is there. The same array serves
        // as both inputs, and the comparison is exact, so the kernel has to round as the
        // expression in the next loop does.
        intc_accum_for_size(n)(b.data(), b.data(), d.data());
        for (int i = 0; i < n; ++i) want[i] = b[i] * b[i] + want[i];
        EXPECT_EQ(d, want);
    }
    EXPECT_EQ(intc_zero_for_size(2), nullptr);
}

TEST(VelpointRanges, NoContributionAboveTheAccuracyBeyondTheRange)
{
    // The range bounds |c| N r^l exp(-a r^2) by the accuracy; check just outside it.
    for (int type : {1, 2, 4, 6, 11, 12, 10})
        for (double a : {0.05, 1.0, 40.0})
            for (double acc : {1e-4, 1e-8, 1e-12}) {
                double c = 0.8;
                double r = shell_range(type, a, c, acc);
                int l = shell_l(type);
                // The norm of an s function, used for all types here with the power r^l beside it.
                double N = std::pow(2 * a / M_PI, 0.75);
                // r^l exp(-a r^2) rises up to sqrt(l / (2 a)) and falls after it; for l 2 and a 1
                // that is r = 1. Testing starts no earlier than this peak, since only beyond it
                // does the bound at one radius hold for larger ones.
                double peak = std::sqrt(l / (2 * a));
                for (double f : {1.0, 1.01, 1.5, 3.0}) {
                    double x = std::max(r * f, peak);
                    if (x < r) continue;
                    // At factor 1.0 the value may sit right at the accuracy, and 1e-9 leaves room
                    // for rounding.
                    EXPECT_LE(c * N * std::pow(x, l) * std::exp(-a * x * x), acc * (1 + 1e-9))
                        << type << " " << a << " " << acc;
                }
                EXPECT_GT(r, 0);
            }
    EXPECT_EQ(threads_from_option(8), 8);
    EXPECT_EQ(threads_from_option(0), 1);
    // What a negative option gives depends on the machine, so only its limits are checked: at
    // least 1 and at most the 4 asked for. Zero gives one thread.
    EXPECT_GE(threads_from_option(-4), 1);
    EXPECT_LE(threads_from_option(-4), 4);
}

// The same words are read twice, once for options and once for commands, and each pass has to pass
// over what belongs to the other.
TEST(VelpointCommandLanguage, OptionAndCommandPasses)
{
    options o;
    std::vector<std::string> w = {"-XP",  "40",     "-path", "/Data/Grids", "-xp=41", "-moa",
                                  "-den", "-partd", "1",     "1-5",         "-moa",   "7"};
    std::vector<char *> words;
    // The pointers lead into the strings of w, so w must outlive them and must not be changed in
    // size while they are in use.
    for (auto &s : w) words.push_back(&s[0]);
    EXPECT_EQ(parse_options(o, (int)words.size(), words.data()), 1);
    // -XP is found regardless of case, while the path keeps its capitals. The word -xp=41 is not
    // taken as a second setting, so 40 stands.
    EXPECT_EQ(o.entry[OPT_XP].ivalue, 40);
    EXPECT_STREQ(o.entry[OPT_PATH].cvalue, "/Data/Grids");
    exeq *l = make_exeq_list((int)words.size(), words.data());
    std::vector<std::string> got;
    for (exeq *e = l; e; e = e->next)
        got.push_back(std::string(e->name) + "(" + e->arg1 + "," + e->arg2 + "," + e->arg3 + ")");
    // A command takes the words after it as they are, even when one is itself a command: -den is
    // the argument of the first -moa and still gets its own entry, and -partd takes three words,
    // the last being the second -moa. Options and their values make no entries.
    EXPECT_EQ(got, (std::vector<std::string>{"-moa(-den,,)", "-den(,,)", "-partd(1,1-5,-moa)", "-moa(7,,)"}));
    free_exeq_list(l);
}

// The cases cover no words at all, a missing value, a value that is no number, a negative one, a
// repeated option and -numt placed after another option. No result is written down here; the two
// readers only have to agree.
TEST(VelpointCommandLanguage, TheThreadCountIsReadBeforeTheJob)
{
    // The count read ahead must be the one the option pass then sets.
    const std::vector<std::vector<std::string>> cases = {{},
                                                         {"-numt", "3"},
                                                         {"-NUMT", "2", "-den"},
                                                         {"-den", "-numt"},
                                                         {"-numt", "1", "-moa", "5", "-numt", "6"},
                                                         {"-base", "-numt", "5"},
                                                         {"-numt", "x"},
                                                         {"-numt", "-8", "-end"}};
    for (const auto &c : cases) {
        std::string all;
        for (const std::string &w : c) all += w + " ";
        SCOPED_TRACE(all);
        options o;
        std::vector<std::string> w = c;
        std::vector<char *> words;
        for (auto &x : w) words.push_back(&x[0]);
        // Runs on the options before parse_options fills them, which is the state in which the
        // count is needed. The words are a copy, so any change to them is seen against c.
        const int ahead = numt_of_words(o, (int)words.size(), words.data());
        EXPECT_EQ(w, c) << "the words were changed";
        parse_options(o, (int)words.size(), words.data());
        EXPECT_EQ(ahead, o.entry[OPT_NUMT].ivalue);
    }
}

TEST(VelpointThreads, EveryPhaseKeepsToTheThreadCount)
{
    for (int bound : {1, 3}) {
        SCOPED_TRACE(bound);
        set_pieces_wanted(bound);
        // The expected count is limited to 8 and to the processors present. hardware_concurrency
        // may return 0 when it does not know, which is raised to 1.
        const int processors = (int)std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
        EXPECT_EQ(pieces_wanted(), std::min(bound, processors));
        std::mutex lock;
        std::set<std::thread::id> ids;
        std::vector<int> runs(16, 0);
        // The 16 pieces outnumber the threads, so each thread may run several. The lock is needed
        // because the set and the counters are shared between them.
        run_in_pieces(16, [&](int i) {
            std::lock_guard<std::mutex> hold(lock);
            ids.insert(std::this_thread::get_id());
            ++runs[(size_t)i];
        });
        // Each piece ran exactly once, and with a bound of 1 the calling thread did the work
        // itself.
        EXPECT_EQ(runs, std::vector<int>(16, 1));
        EXPECT_LE((int)ids.size(), bound);
        if (bound == 1) { EXPECT_EQ(ids, std::set<std::thread::id>{std::this_thread::get_id()}); }
    }
    // At one thread the orbital checksums are made while loading, not beside
    // the computing on a thread of their own.
    set_pieces_wanted(1);
    moldata *m = load_moldata((vpt::ref_dir() + "/caffeine/caffeine").c_str(), true);
    set_pieces_wanted(0);
    ASSERT_NE(m, nullptr);
    // Nothing is left running after the load, so the checksum can be compared at once without
    // waiting.
    EXPECT_EQ(m->pending, nullptr);
    ASSERT_NE(m->mos, nullptr);
    // The same chain as for a set read on its own: first the number of orbitals, then the rows,
    // from the same starting seed.
    uint32_t k = cache_key_sum(&m->mos->nmo, sizeof m->mos->nmo, 0x6d6f7365u);
    for (int r = 0; r < m->mos->nmo; ++r)
        k = cache_key_sum(m->mos->coef[r], (int)sizeof(double) * m->nbasis, k);
    EXPECT_EQ(m->mos->checksum, k);
    free_moldata(m);
}

// select_mos turns a list into one weight per orbital. The structures live on the stack with just
// the fields it needs, so none of them is given to a free function.
TEST(VelpointCommandLanguage, OrbitalLists)
{
    moldata m = {};
    moset set = {};
    set.nmo = 10;
    set.status = 1;
    capability cap = {};
    cap.alpha_mos = 1;
    m.mos = &set;
    m.nalpha = 3;
    m.capability = &cap;
    // Orbitals count from 1. A range open on the left starts at 1, one open on the right ends at
    // the last orbital, and 9-12 is cut at 10. No list means the 3 occupied ones. The weight is 2
    // for a closed shell, and negate turns its sign.
    struct c {
        const char *list;
        int closed, negate;
        std::vector<double> want;
    } tab[] = {
        {"1,3,5-7", 0, 0, {1, 0, 1, 0, 1, 1, 1, 0, 0, 0}}, {"-3", 0, 0, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"4-", 0, 0, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},      {"0", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"9-12", 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1}},    {nullptr, 1, 0, {2, 2, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"1-3", 1, 1, {-2, -2, -2, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const c &t : tab) {
        m.closed = t.closed;
        double *w = select_mos(&m, t.list, 1, t.negate);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::vector<double>(w, w + 10), t.want) << (t.list ? t.list : "(none)");
        std::free(w);
    }
    // 1 asks for alpha and -1 for beta orbitals; 5 is neither and is refused like a missing set.
    EXPECT_EQ(select_mos(&m, nullptr, -1, 0), nullptr);  // no beta orbitals
    EXPECT_EQ(select_mos(&m, nullptr, 5, 0), nullptr);
}

TEST(VelpointGridFile, AFailedWriteKeepsTheOldFile)
{
    // The writer goes through a temporary name: when the disk refuses the data
    // (here a file size limit) the complete old file stays, the failure is
    // reported, and nothing is left beside it.
    std::string dir = vpt::scratch_dir("gfw");
    double centre[3] = {0, 0, 0}, half[3] = {1, 1, 1}, sp[3] = {0, 0, 0};
    int n[3] = {3, 3, 3};
    grid *g = make_box_grid(3, centre, half, sp, n);
    grid_property *p = new_grid_property(g);
    for (int i = 0; i < g->total; ++i) p->values[i] = i;
    std::snprintf(p->path, sizeof p->path, "%s/x-den.grid", dir.c_str());
    ASSERT_EQ(fout_double_scalar_property(p, 11u, 1), 1);
    std::string old = vpt::read_file(p->path);
    // Values and key both change, so any part of the new file that reached the old name would be
    // visible.
    for (int i = 0; i < g->total; ++i) p->values[i] = -i;
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered, which lets the process raise it again afterwards. 27 values
    // of at least 9 bytes each cannot fit into 100.
    small.rlim_cur = 100;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error the writer can report.
    void (*prev)(int) = signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStdout();
    setrlimit(RLIMIT_FSIZE, &small);
    int ok = fout_double_scalar_property(p, 12u, 1);
    // The limit holds for every file the process writes, so it is lifted before the captured
    // output is collected.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::string out = testing::internal::GetCapturedStdout();
    signal(SIGXFSZ, prev);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(out,
              "Output fout_double_scalar_property: cannot write grid file " + std::string(p->path) + "\n");
    EXPECT_EQ(vpt::read_file(p->path), old);
    EXPECT_EQ(grid_file_matches(p->path, 11u, g), 1);
    int entries = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 1);
    // The same key on another grid is no match: the header lines must agree.
    int n2[3] = {3, 3, 4};
    grid *g2 = make_box_grid(3, centre, half, sp, n2);
    EXPECT_EQ(grid_file_matches(p->path, 11u, g2), 0);
    free_grid(g2);
    free_grid_property(p);
    free_grid(g);
}

}  // namespace

namespace {

// Each case copies a good job, spoils one of its files and loads it in a child process, so the
// failure and the redirected output stay out of the test program.
TEST(VelpointFailuresDeathTest, LoadFailuresReturnToTheCaller)
{
    // The loader prints the reason and gives no molecule; the process goes on
    // (the frame, not the reader, ends the program).
    struct spoil_case {
        // In the file with the extension ext, the first from is replaced by to; line is the
        // message expected. The first case turns a shell type into one that does not exist, the
        // second removes the end mark, and the third adds an atom line before it.
        const char *name, *ext, *from, *to, *line;
    } tab[] = {
        {"unknown shell type", ".basis", "\nd ", "\nq ", "Moldata read_basis: unknown shell type q"},
        {"basis without $end", ".basis", "$end", "", "1 End of file reached in Basis file"},
        {"more atoms than $natoms", ".coord", "$end", "h 0 0 3 1 1\n$end",
         "Read_atomdata: number of atoms exceeded"},
    };
    for (const spoil_case &t : tab) {
        SCOPED_TRACE(t.name);
        std::string dir = vpt::scratch_dir("loadfail");
        for (const char *ext : {".control", ".coord", ".basis", ".mos"})
            vpt::copy_file(vpt::ref_dir() + "/water/water" + ext, dir + "/J" + ext);
        std::string s = vpt::read_file(dir + "/J" + t.ext);
        // from has to occur in the file: otherwise find gives npos and replace throws.
        s.replace(s.find(t.from), std::strlen(t.from), t.to);
        vpt::write_file(dir + "/J" + t.ext, s);
        std::string job = dir + "/J";
        // gtest matches a child's stderr only, so stdout is sent there first. Code 3 means no
        // molecule and a recorded failure, 4 anything else. The pattern is anchored at both ends,
        // so the message must be the sole output. _exit does not flush stdio, so the loader must
        // have flushed it by then.
        EXPECT_EXIT((dup2(2, 1), _exit(load_moldata(job.c_str()) == nullptr && vp_failed() ? 3 : 4)),
                    testing::ExitedWithCode(3), std::string("^") + t.line + "\n$");
    }
}

TEST(VelpointFailuresDeathTest, AClearedFailureDoesNotStopTheNextLoad)
{
    // One process running independent loads: a refusal must not refuse the
    // good job after it, once the failure is forgotten.
    std::string dir = vpt::scratch_dir("loadclear");
    for (const char *ext : {".control", ".coord", ".basis", ".mos"})
        vpt::copy_file(vpt::ref_dir() + "/water/water" + ext, dir + "/J" + ext);
    std::string job = dir + "/J";
    // Gives 5 if a load succeeds while a failure is recorded, 3 if the second load is good and
    // leaves no failure or abort flag, and 4 otherwise.
    auto run = [&](bool clear) {
        vp_fail("earlier load refused");
        if (load_moldata(job.c_str())) return 5;
        if (clear) vp_clear_failure();
        moldata *m = load_moldata(job.c_str());
        int code = m && !vp_failed() && !calc_aborted ? 3 : 4;
        free_moldata(m);
        return code;
    };
    EXPECT_EXIT((dup2(2, 1), _exit(run(true))), testing::ExitedWithCode(3), "");
    // Without the clearing the second load is refused as well, which shows that it is the call to
    // vp_clear_failure that makes the difference above.
    EXPECT_EXIT((dup2(2, 1), _exit(run(false))), testing::ExitedWithCode(4), "");
}

}  // namespace
