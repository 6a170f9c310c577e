// The files the viewer finds beside a result it shows (the trajectory, a
// grid file, the deck that names a build file, the equivalent build file),
// in a shared sticky directory with what another user planted at each
// name: not read, the reason on standard error, the same result as with no
// file there, and nothing waits. The user's own files there are read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "util/tests/test_users.h"
#include "velmol/core/autodetect.h"
#include "velmol/core/build_files.h"
#include "velmol/core/records.h"
#include "velmol/core/tests/core_test_util.h"
#include "velmol/core/traj_grid.h"

using namespace velmol;

namespace {

model *water()
{
    model *m = create_model();
    model_add_atom(m, 8, 0, 0, 0);
    model_add_atom(m, 1, 0.96, 0, 0);
    model_add_atom(m, 1, -0.24, 0.93, 0);
    return m;
}

// A build file of the same water with its bonds and types.
std::string water_build_file(const std::string &scratch_dir)
{
    bmodel *b = create_empty_bmodel();
    model_add_atom(b, 8, 0, 0, 0);
    model_add_atom(b, 1, 0.96, 0, 0);
    model_add_atom(b, 1, -0.24, 0.93, 0);
    model_add_bond(b, 0, 1, BOND_SINGLE);
    model_add_bond(b, 0, 2, BOND_SINGLE);
    const int syb[3] = {9, 13, 13}, uff[3] = {19, 1, 1};
    for (int i = 0; i < 3; ++i) {
        b->sybyl_type[i] = syb[i];
        b->uff_type[i] = uff[i];
    }
    const std::string p = scratch_dir + "/water.vlb";
    const bool saved = save_build_model(p.c_str(), b) == 1;
    destroy_bmodel(b);
    return saved ? coretest::read_file(p) : "";
}

// What a reader gave, as text to compare.
using reader = std::function<std::string(const std::string &dir)>;

std::string trajectory(const std::string &dir)
{
    model *m = water();
    const int steps = read_traj_file((dir + "/job.vlm").c_str(), m, -1);
    close_traj_file();
    destroy_model(m);
    return "steps " + std::to_string(steps);
}

std::string grid(const std::string &dir)
{
    mo_grid *g = create_mo_grid();
    for (int k = 0; k < 3; k++) {
        g->points[k] = 2;
        g->origin[k] = -1.0;
        g->step[k] = 2.0;
    }
    const std::string p = dir + "/b-ep.grid";
    const int values = read_grid_file(p.c_str(), g);
    grid_file_reader r;
    const int opened = grid_reader_open(&r, p.c_str(), g);
    grid_reader_close(&r);
    destroy_mo_grid(g);
    return "values " + std::to_string(values) + " opened " + std::to_string(opened);
}

std::string equivalent_build_file(const std::string &dir)
{
    model *m = water();
    char name[256] = "";
    const int found = vlb_detect((dir + "/job.vlm").c_str(), name, m);
    destroy_model(m);
    return std::to_string(found) + " " + name;
}

}  // namespace

TEST(PlantedViewerFiles, AreRefusedWithAReasonAndCountAsMissing)
{
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    const std::string shared = vel_test::make_shared_dir(), home = vel_test::make_user_home(shared);
    ASSERT_FALSE(home.empty());
    const std::string build = water_build_file(home);
    ASSERT_FALSE(build.empty());
    // the build file a deck names is looked for beside the deck
    coretest::write_file(shared + "/water.vlb", build);
    ASSERT_EQ(chown((shared + "/water.vlb").c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    std::string grid_text = "12345\n-1.000000 -1.000000 -1.000000\n2.000000 2.000000 2.000000\n2 2 2\n";
    for (int i = 0; i < 8; i++) grid_text += std::to_string(i) + ".000000\n";
    const struct {
        const char *name, *what;
        std::string text;
        reader read;
    } cases[] = {
        {"job.trajec", "trajectory",
         "  Dynamics step 1  time 0.1\n  o 0 0 0\n  h 0.96 0 0\n  h -0.24 0.93 0\n"
         "  Dynamics step 2  time 0.2\n  o 0 0 0.1\n  h 0.96 0 0.1\n  h -0.24 0.93 0.1\n",
         trajectory},
        {"b-ep.grid", "grid file", grid_text, grid},
        {"job.inp", "deck naming the build file", "GEOM=VLB FILE=water.vlb\n", equivalent_build_file},
        {"job.vlb", "equivalent build file", build, equivalent_build_file},
    };
    const std::string err = home + "/stderr";
    // as the user: what the reader gave, and what it said on standard error
    auto run = [&](const reader &read, std::string &said) {
        const std::string got = home + "/got";
        int st = vel_test::as_user(vel_test::kTestUser, [&] {
            alarm(vel_test::kHangSeconds);
            coretest::capture quiet;
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || dup2(fd, 2) < 0) return 90;
            close(fd);
            coretest::write_file(got, read(shared));
            return 0;
        });
        EXPECT_EQ(st, 0);
        said = coretest::read_file(err);
        return coretest::read_file(got);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string at = shared + "/" + c.name, mine = home + "/" + c.name;
        coretest::write_file(mine, c.text);
        ASSERT_EQ(chown(mine.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
        std::string said;
        const std::string missing = run(c.read, said);
        // the user's own file at the name is read, and gives something else
        coretest::write_file(at, c.text);
        ASSERT_EQ(chown(at.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
        const std::string own = run(c.read, said);
        EXPECT_NE(own, missing);
        EXPECT_EQ(said.find("is not read"), std::string::npos) << said;
        for (const auto &p : vel_test::kPlantedCases) {
            SCOPED_TRACE(vel_test::plant_name(p.kind));
            ASSERT_TRUE(vel_test::plant(p.kind, at, c.text, mine));
            EXPECT_EQ(run(c.read, said), missing);
            EXPECT_NE(said.find(at + " is not read: " + p.why + "."), std::string::npos) << said;
        }
        if (unlink(at.c_str()) != 0) rmdir(at.c_str());
    }
    vel_test::remove_shared_dir(shared);
}
