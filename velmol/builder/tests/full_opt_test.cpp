// The full force-field optimisation's reader of the serial engine's output,
// fed the lines the engine prints, and the engine's command line run by the
// shell.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "velmol/core/ext_inputs.h"
#include "velmol/builder/builder_rules.h"
#include "velmol/builder/full_opt.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"

using namespace velmol;

namespace {

const double ANG_PER_BOHR = 0.52917706;

// Three atoms: carbon, an atom the writers leave out (element -1), oxygen.
struct FullRunOf {
    bmodel *m = create_empty_bmodel();
    full_run f;
    FullRunOf()
    {
        m->nr_atoms = 3;
        resize_bmodel(m);
        const int elems[3] = {5, -1, 7};
        for (int i = 0; i < 3; ++i) {
            m->atom_type[i] = elems[i];
            m->atom_coords[i][0] = 10.0 + i;
            m->atom_coords[i][1] = m->atom_coords[i][2] = 0;
        }
        init_full_run(&f, written_atom_map(m));
    }
    ~FullRunOf() { destroy_bmodel(m); }
    int line(const std::string &l) { return full_run_line(&f, m, l.c_str()); }
    double ang(int atom, int k) const { return m->atom_coords[atom][k] * ANG_PER_BOHR; }
};

const char header[] = "     ATOM              X           Y           Z";

std::string row(int n, const char *sym, double x, double y, double z)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%4d  %-2s  %12.6f%12.6f%12.6f", n, sym, x, y, z);
    return buf;
}

}  // namespace

// Cycle numbers out of any sensible range still give a bar between 0 and
// 100 percent (the percentage is limited before it becomes an integer).
TEST(FullRun, CycleTextOfOutOfRangeCycles)
{
    struct {
        const char *line;
        const char *text;
    } cases[] = {
        {"   Optimization Cycle: -2147483648", "Cycle -2147483648 [0%] E="},
        {"   Optimization Cycle: -1", "Cycle -1 [0%] E="},
        {"   Optimization Cycle: 25", "Cycle 25 [50%] E="},
    };
    for (const auto &c : cases) {
        FullRunOf r;
        EXPECT_EQ(r.line(c.line), FULL_CYCLE) << c.line;
        EXPECT_EQ(full_run_cycle_text(&r.f).rfind(c.text, 0), 0u) << full_run_cycle_text(&r.f);
    }
    quick_run q{};
    q.nsteps = 1;
    q.cycle = 2147483647;
    EXPECT_EQ(quick_run_cycle_text(&q).rfind("Cycle 2147483647 [100%] E=", 0), 0u)
        << quick_run_cycle_text(&q);
}

TEST(FullRun, CyclesBlocksAndTermination)
{
    FullRunOf r;
    ASSERT_EQ(r.f.written.size(), 2u);
    EXPECT_EQ(r.line(" velserial: some banner"), FULL_GO_ON);
    EXPECT_EQ(r.line("   Optimization Cycle: 3"), FULL_CYCLE);
    EXPECT_EQ(r.f.cycle, 3);
    EXPECT_EQ(r.line("   Energy is -0.125"), FULL_CYCLE);
    EXPECT_DOUBLE_EQ(r.f.energy, -0.125);
    EXPECT_EQ(full_run_cycle_text(&r.f), "Cycle 3 [6%] E=-0.125000   ");
    EXPECT_EQ(r.line(header), FULL_GO_ON);
    EXPECT_EQ(r.line("   ------- a row without numbers"), FULL_GO_ON);  // skipped, no atom used
    EXPECT_EQ(r.line(row(1, "C", 1.0, 2.0, 3.0)), FULL_GO_ON);
    EXPECT_NEAR(r.ang(0, 0), 10.0 * ANG_PER_BOHR, 1e-12);  // nothing before the block's end
    EXPECT_EQ(r.line(row(2, "O", -1.5, 0.25, 4.0)), FULL_SHOWN);
    // row k is the k-th atom written; the atom left out stays
    EXPECT_NEAR(r.ang(0, 0), 1.0, 1e-6);
    EXPECT_NEAR(r.ang(0, 1), 2.0, 1e-6);
    EXPECT_NEAR(r.ang(0, 2), 3.0, 1e-6);
    EXPECT_NEAR(r.m->atom_coords[1][0], 11.0, 1e-12);
    EXPECT_NEAR(r.ang(2, 0), -1.5, 1e-6);
    EXPECT_NEAR(r.ang(2, 2), 4.0, 1e-6);
    EXPECT_NEAR(r.m->atom_coords[2][0], -1.5 * 1.88972666351, 1e-5);
    EXPECT_EQ(r.f.blocks, 1);
    EXPECT_EQ(r.line("   Point Group: c1"), FULL_GO_ON);  // after a full block: an ordinary line
    EXPECT_EQ(r.line("Termination on Tue Dec 15 12:00:00 2026"), FULL_DONE);
    EXPECT_EQ(full_run_done_text(&r.f), "Done in 3 Cycles E=-0.125000   ");
}

TEST(FullRun, BlockEndedEarly)
{
    {
        // by the point-group line: the rows read are used, the rest stays
        FullRunOf r;
        r.line(header);
        r.line(row(1, "C", 1.0, 1.0, 1.0));
        EXPECT_EQ(r.line("   Point Group: c1"), FULL_SHOWN);
        EXPECT_NEAR(r.ang(0, 0), 1.0, 1e-6);
        EXPECT_NEAR(r.m->atom_coords[2][0], 12.0, 1e-12);
        // rows after the block are ordinary lines
        EXPECT_EQ(r.line(row(2, "O", 5.0, 5.0, 5.0)), FULL_GO_ON);
        EXPECT_NEAR(r.m->atom_coords[2][0], 12.0, 1e-12);
    }
    {
        // by an empty line that is followed by the termination line
        FullRunOf r;
        r.line(header);
        EXPECT_EQ(r.line(""), FULL_SHOWN);
        EXPECT_EQ(r.f.blocks, 1);
        EXPECT_EQ(r.line("Termination on Tue"), FULL_DONE);
    }
    {
        // by an error line, which still counts as the error
        FullRunOf r;
        r.line(header);
        EXPECT_EQ(r.line("** Error no. 7 Point Group: none"), FULL_FAILED);
        EXPECT_EQ(r.f.failure, "** Error no. 7 Point Group: none");
    }
}

TEST(FullRun, TerminationWithoutBlock)
{
    FullRunOf r;
    EXPECT_EQ(r.line("Termination on Tue"), FULL_DONE);
    EXPECT_EQ(r.f.blocks, 0);
    EXPECT_NEAR(r.m->atom_coords[0][0], 10.0, 1e-12);
}

TEST(FullRun, Failures)
{
    const std::string long_text(300, 'x');
    const std::string long_line = "** Error " + std::string(100, 'y');
    struct {
        std::string line;
        std::string failure;
    } cases[] = {
        {"  ***ERROR*** no parameters for atom 3", " no parameters for atom 3"},
        {"  ***ERROR***" + long_text, std::string(200, 'x')},
        {"** Error no. 12: out of memory", "** Error no. 12: out of memory"},
        {long_line, long_line.substr(0, 80)},
        {" **  MAXIMUM OPTIMIZATION CYCLES REACHED  **", " **  MAXIMUM OPTIMIZATION CYCLES REACHED  **"},
        {"   Optimization Cycle: 50", "Maximum number of cycles (50) reached."},
        {"   Optimization Cycle: 63", "Maximum number of cycles (50) reached."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 50));
        FullRunOf r;
        EXPECT_EQ(r.line(c.line), FULL_FAILED);
        EXPECT_EQ(r.f.failure, c.failure);
        EXPECT_EQ(full_run_failure_text(&r.f), "Optimization failed with this error:\n\n" + c.failure);
    }
    // markers count only at the start of a line; cycle 49 is allowed
    FullRunOf r;
    EXPECT_EQ(r.line("x  ***ERROR*** not at the start"), FULL_GO_ON);
    EXPECT_EQ(r.line("see Termination on"), FULL_GO_ON);
    EXPECT_EQ(r.line("   Optimization Cycle: 49"), FULL_CYCLE);
    EXPECT_NE(full_run_no_end_text(&r.f).find("last cycle 49"), std::string::npos);
}

// The command reaches the program and the directory through the shell
// unchanged, whatever their names hold.
TEST(FullRun, CommandQuotesProgramAndDirectory)
{
    char tmpl[] = "/tmp/full_run_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string base = tmpl;
    const std::string dir = base + "/a dir 'q' \"dq\" $(touch made1) `touch made2` \\ ; x";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string prog = dir + "/engine $(touch made3) 'x'";
    {
        FILE *f = std::fopen(prog.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("#!/bin/sh\npwd\necho \"$0\"\n", f);
        std::fclose(f);
        chmod(prog.c_str(), 0755);
    }
    const std::string cmd =
        "cd " + shell_quote(base.c_str()) + " && " + full_run_command(prog.c_str(), dir.c_str());
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[1024];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    EXPECT_EQ(out, dir + "\n" + prog + "\n");
    for (const char *made : {"made1", "made2", "made3"}) {
        EXPECT_NE(access((base + "/" + made).c_str(), F_OK), 0) << made;
        EXPECT_NE(access((dir + "/" + made).c_str(), F_OK), 0) << made;
    }
    unlink(prog.c_str());
    rmdir(dir.c_str());
    rmdir(base.c_str());
}
