// logsift on the generated engine jobs: every stream passes the grammar
// check, carries exactly the values the generator put into the job, and a
// truncated job never yields a value that was not in the job.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <map>

#include "logsift/tests/helpers.h"
#include "logsift/tests/stream_check.h"

using namespace logsift;

namespace {

std::vector<std::string> all_jobs()
{
    std::vector<std::string> jobs;
    DIR *d = opendir(jobs_dir().c_str());
    if (!d) return jobs;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        struct stat st;
        if (n[0] != '.' && stat((jobs_dir() + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            jobs.push_back(n);
    }
    closedir(d);
    return jobs;
}

// Compares what the stream holds with the job's values. With complete set,
// the stream must hold all of them; otherwise it may hold a prefix only.
void compare(const sc_stream &s, const expected_job &x, bool complete, const std::string &what)
{
    SCOPED_TRACE(what);
    if (!s.xyz.empty()) {
        // a mismatch with the output's geometry stops after $coord, which then
        // holds what the coordinate file gave
        ASSERT_LE(s.xyz.size(), x.coord.size());
        if (complete || s.xyz.size() < x.coord.size()) {
            EXPECT_TRUE(complete ? s.xyz.size() == x.coord.size() : s.sections.size() == 2);
        }
        for (size_t a = 0; a < s.xyz.size(); ++a)
            for (int c = 0; c < 3; ++c) {
                if (s.factor == 1.0) break;  // geometry of the output file, in Angstrom
                EXPECT_NEAR(s.xyz[a][(size_t)c], x.coord[a][(size_t)c], 5.1e-11);
            }
    }
    ASSERT_LE(s.modes.size(), x.modes.size());
    if (complete) { EXPECT_EQ(s.modes.size(), x.modes.size()); }
    bool vcd = false;
    for (auto &m : x.modes) vcd |= m.rot != 0;
    if (!s.modes.empty()) { EXPECT_EQ(s.vcd, vcd); }
    for (size_t i = 0; i < s.modes.size(); ++i) {
        EXPECT_EQ(s.modes[i].sym, x.modes[i].sym);
        EXPECT_NEAR(s.modes[i].freq, x.modes[i].freq, 5.1e-7);
        EXPECT_NEAR(s.modes[i].ir, x.modes[i].ir, 5.1e-7);
        EXPECT_NEAR(s.modes[i].raman, x.modes[i].raman, 5.1e-7);
        EXPECT_NEAR(s.modes[i].rot, x.modes[i].rot, 5.1e-7);
        for (size_t a = 0; a < s.xyz.size(); ++a)
            for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(s.normal[a * 3 + c][i], x.disp[i][a][c], 1e-12);
    }
    ASSERT_LE(s.nmr.size(), x.shieldings.size());
    if (complete) { EXPECT_EQ(s.nmr.size(), x.shieldings.size()); }
    for (size_t i = 0; i < s.nmr.size(); ++i) {
        EXPECT_EQ(s.nmr[i].label, x.shieldings[i].label);
        EXPECT_EQ(s.nmr[i].atom, x.shieldings[i].atom);
        EXPECT_NEAR(s.nmr[i].iso, x.shieldings[i].iso, 5.1e-7);
        EXPECT_NEAR(s.nmr[i].aniso, x.shieldings[i].aniso, 5.1e-7);
    }
    if (s.has_energy) { EXPECT_NEAR(s.energy, x.energy, 5.1e-7); }
    if (complete) { EXPECT_EQ(s.has_energy, x.has_energy); }
    // the final energy is the last the job computed: its optimisation's last
    // cycle, else its single point
    bool has_final = x.has_energy || !x.cycles.empty();
    if (s.has_final_energy && complete) {
        EXPECT_NEAR(s.final_energy, x.cycles.empty() ? x.energy : x.cycles.back()[0], 5.1e-7);
    } else if (s.has_final_energy) {
        // a cut job's last energy is one the job has
        bool known = x.has_energy && std::fabs(s.final_energy - x.energy) < 5.1e-7;
        for (auto &c : x.cycles) known = known || std::fabs(s.final_energy - c[0]) < 5.1e-7;
        EXPECT_TRUE(known) << s.final_energy;
    }
    if (complete) { EXPECT_EQ(s.has_final_energy, has_final); }
    ASSERT_LE(s.cycle_energy.size(), x.cycles.size());
    if (complete) { EXPECT_EQ((size_t)s.opt_steps, x.cycles.size()); }
    for (size_t k = 0; k < s.cycle_energy.size(); ++k) EXPECT_NEAR(s.cycle_energy[k], x.cycles[k][0], 5.1e-7);
    ASSERT_LE(s.geoms.size(), x.geoms.size());
    if (complete) { EXPECT_EQ(s.geoms.size(), x.geoms.size()); }
    for (size_t k = 0; k < s.geoms.size(); ++k)
        for (size_t a = 0; a < s.geoms[k].size(); ++a)
            for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(s.geoms[k][a][c], x.geoms[k][a][c], 1e-12);
    ASSERT_LE(s.rmsg.size(), x.cycles.size());
    if (complete) { EXPECT_EQ(s.rmsg.size(), x.cycles.size()); }
    for (size_t k = 0; k < s.rmsg.size(); ++k) {
        EXPECT_NEAR(s.rmsg[k].first, x.cycles[k][1], 5.1e-7);
        EXPECT_NEAR(s.rmsg[k].second, x.cycles[k][2], 5.1e-7);
    }
    if (s.ended && s.nalpha != -99) {
        EXPECT_EQ(s.nalpha, x.nalpha);
        EXPECT_EQ(s.nbeta, x.nbeta);
    }
}

// Tagged coefficients of the synthetic jobs: stream function k of orbital j
// holds offset + (k + 1) + (j + 1) / 10000.
void check_tags(const sc_stream &s, const std::map<std::string, double> &sections)
{
    for (auto &kv : sections) {
        SCOPED_TRACE(kv.first);
        auto it = s.orbitals.find(kv.first);
        ASSERT_NE(it, s.orbitals.end());
        ASSERT_EQ(it->second.size(), (size_t)s.ncoefs_expected);
        for (size_t j = 0; j < it->second.size(); ++j) {
            const sc_orbital &o = it->second[j];
            EXPECT_NEAR(o.eig, -20.5 + 0.25 * (double)j, 1e-12);
            for (size_t k = 0; k < o.c.size(); ++k)
                ASSERT_NEAR(o.c[k], kv.second + (double)(k + 1) + (double)(j + 1) / 10000.0, 1e-9)
                    << "orbital " << j << " function " << k;
        }
    }
}

}  // namespace

TEST(LogsiftJobs, EveryFixtureStreamPassesTheGrammarCheck)
{
    std::vector<std::string> jobs = all_jobs();
    ASSERT_GT(jobs.size(), 10u);
    for (const std::string &j : jobs) {
        SCOPED_TRACE(j);
        run_result r = run_logsift_inproc(job_out(j));
        sc_stream s = check_stream(r.out);
        EXPECT_TRUE(s.errors.empty()) << join_errors(s);
        EXPECT_TRUE(s.ended);
    }
}

TEST(LogsiftJobs, ValuesRoundTripFromTheJobFiles)
{
    // nmr_dummy: a dummy atom first, left out of $coord and of the shielding
    // numbers
    const char *jobs[] = {"example", "water",     "ch2_triplet", "opt",   "freq",
                          "nmr",     "nmr_dummy", "open",        "open8", "open_sp"};
    for (const char *j : jobs) {
        run_result r = run_logsift_inproc(job_out(j));
        sc_stream s = check_stream(r.out);
        ASSERT_TRUE(s.errors.empty()) << j << "\n" << join_errors(s);
        EXPECT_NEAR(s.factor, 0.529177, 1e-12) << j;
        compare(s, read_expected(jobs_dir() + "/" + j + "/" + j + ".expected"), true, j);
    }
}

TEST(LogsiftJobs, OrbitalsAreReorderedToAtomOrder)
{
    struct tagged {
        const char *job;
        std::map<std::string, double> sections;
        size_t nsections;
    };
    const tagged cases[] = {
        {"opt", {{"$scfmo", 0}}, 1},
        {"freq", {{"$scfmo", 0}}, 1},
        {"nmr", {{"$scfmo", 0}}, 1},
        {"open",
         {{"$scfmo", 0}, {"$betamo", 1000}, {"$scflo", 2000}, {"$betalo", 3000}, {"$betano", 4000}},
         5},
        {"open8", {{"$scfmo", 0}, {"$betamo", 1000}}, 2},
        // a truncated .mos and wrong length words give no section; the rest stays
        {"bad_trunc_mos", {{"$betamo", 1000}, {"$scflo", 2000}, {"$betalo", 3000}}, 4},
        {"bad_reclen", {{"$scflo", 2000}, {"$betalo", 3000}, {"$betano", 4000}}, 3},
    };
    for (const tagged &t : cases) {
        SCOPED_TRACE(t.job);
        sc_stream s = check_stream(run_logsift_inproc(job_out(t.job)).out);
        ASSERT_TRUE(s.errors.empty()) << join_errors(s);
        check_tags(s, t.sections);
        EXPECT_EQ(s.orbitals.size(), t.nsections);
    }
    // the .nos of bad_trunc_mos has no eigenvalue record: every eigenvalue is 0
    sc_stream s = check_stream(run_logsift_inproc(job_out("bad_trunc_mos")).out);
    ASSERT_EQ(s.orbitals.count("$betano"), 1u);
    for (const sc_orbital &o : s.orbitals["$betano"]) EXPECT_EQ(o.eig, 0.0);
    // every shell kind of the open job, general contractions split by column
    // and l shells written as s and p
    ASSERT_EQ(s.groups.size(), 3u);
    std::string kinds;
    for (auto &g : s.groups)
        for (auto &sh : g) kinds += sh.type + " ";
    EXPECT_EQ(kinds, "s s s s p d f s s p d6 f10 g s s p g15 ");
    EXPECT_EQ(s.pople, "6d/10f/15g");
}

struct bad_case {
    const char *job;
    std::vector<const char *> err;      // texts standard error must hold
    std::vector<const char *> present;  // sections the stream must hold
    std::vector<const char *> absent;   // and must not
};

TEST(LogsiftJobs, MalformedJobsAreReportedAndNeverOverclaim)
{
    const std::string J = jobs_dir();
    const bad_case cases[] = {
        {"bad_nolabel", {"differ from $nbasis", "orbitals left out"}, {"$atoms", "$basis"}, {"$scfmo"}},
        {"bad_nbasis", {"differ from $nbasis"}, {"$basis"}, {"$scfmo"}},
        {"bad_nobasis",
         {"Unable to open", "bad_nobasis.basis file.\n"},
         {"$coord", "$optimization steps"},
         {"$atoms", "$basis", "$scfmo"}},
        {"bad_nolog", {"bad_nolog.log file.\n"}, {"$geometries"}, {"$geomoptrmsg"}},
        {"bad_nocoord", {"Unable to open", "bad_nocoord.coord file.\n"}, {"$coord", "$geometries"}, {}},
        {"bad_nocontrol",
         {"bad_nocontrol.control file.\n"},
         {"$coord", "$vibrational spectrum"},
         {"$atoms", "$scfmo"}},
        {"bad_trunc_out", {"not read completely"}, {"$vibrational spectrum"}, {}},
        {"bad_trunc_nmr", {}, {"$nmr spectrum"}, {}},
        {"bad_trunc_opt", {"wrong # of"}, {"$optimization steps"}, {}},
        {"bad_reclen",
         {"Wrong header record", "Wrong coefficient record length"},
         {"$scflo"},
         {"$scfmo", "$betamo"}},
        {"bad_trunc_mos", {"is short"}, {"$betamo"}, {"$scfmo"}},
        {"bad_dummy", {"Input error in", "on line [7]:\n x 1.0\n\n"}, {"$scfmo", "$geometries"}, {}},
        {"bad_mismatch",
         {"Geometry mismatch between .out and .coord files!\n"},
         {"$coord"},
         {"$atoms", "$nalpha"}},
        {"bad_nogeom", {"Unable to find any coordinates in .out file\n"}, {"$coord"}, {"$atoms", "$nalpha"}},
        {"bad_empty", {"Unable to find any coordinates\n"}, {"$end"}, {"$coord"}},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.job);
        run_result r = run_logsift_inproc(job_out(c.job));
        sc_stream s = check_stream(r.out);
        EXPECT_TRUE(s.errors.empty()) << join_errors(s);
        for (const char *e : c.err) EXPECT_NE(r.err.find(e), std::string::npos) << e << "\n" << r.err;
        for (const char *p : c.present)
            EXPECT_NE(std::find(s.sections.begin(), s.sections.end(), p), s.sections.end()) << p;
        for (const char *a : c.absent)
            EXPECT_EQ(std::find(s.sections.begin(), s.sections.end(), a), s.sections.end()) << a;
        expected_job x = read_expected(J + "/" + c.job + "/" + c.job + ".expected");
        if (std::string(c.job) == "bad_nocontrol") x.nalpha = x.nbeta = -1;
        compare(s, x, false, c.job);
    }
    // dummies are left out of $coord, and of the history blocks
    sc_stream d = check_stream(run_logsift_inproc(job_out("bad_dummy")).out);
    EXPECT_EQ(d.xyz.size(), 4u);
    // a coordinate file whose block has a dummy atom writes one line fewer
    EXPECT_EQ(d.geoms.size(), 5u);
    // without a coordinate file the last optimisation geometry of the output is used
    sc_stream n = check_stream(run_logsift_inproc(job_out("bad_nocoord")).out);
    expected_job x = read_expected(J + "/bad_nocoord/bad_nocoord.expected");
    EXPECT_EQ(n.factor, 1.0);
    ASSERT_EQ(n.xyz.size(), x.geoms.back().size());
    for (size_t a = 0; a < n.xyz.size(); ++a)
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(n.xyz[a][c], x.geoms.back()[a][c], 1e-12);
    // without a control file: no basis, -1 electron counts
    sc_stream nc = check_stream(run_logsift_inproc(job_out("bad_nocontrol")).out);
    EXPECT_EQ(nc.nalpha, -1);
    EXPECT_EQ(nc.nbeta, -1);
}

// Cut the text output, the log and the orbital file of whole jobs at many
// lengths: every stream stays well formed and holds only values of the job.
TEST(LogsiftJobs, TruncatedFilesNeverCrashOrOverclaim)
{
    char tmpl[] = "/tmp/logsift_trunc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string T = tmpl;
    struct cut {
        const char *job, *ext;
        size_t step;
    };
    const cut cuts[] = {{"example", "out", 7}, {"freq", "out", 9},   {"nmr", "out", 9},
                        {"open", "out", 23},   {"opt", "out", 13},   {"example", "log", 3},
                        {"open", "mos", 997},  {"open", "basis", 7}, {"opt", "coord", 2}};
    for (const cut &c : cuts) {
        const std::string src = jobs_dir() + "/" + c.job + "/" + c.job;
        const std::string dst = T + "/" + c.job;
        const char *exts[] = {"control", "coord", "basis", "mos", "mob", "los", "lob", "nos", "out", "log"};
        for (const char *e : exts) {
            std::string data = read_file(src + "." + e);
            if (!data.empty() || std::string(e) == "out") write_file(dst + "." + e, data);
        }
        const std::string whole = read_file(src + "." + c.ext);
        expected_job x = read_expected(src + ".expected");
        for (size_t len = 0; len < whole.size(); len += c.step) {
            write_file(dst + "." + c.ext, whole.substr(0, len));
            run_result r = run_logsift_inproc(dst + ".out");
            sc_stream s = check_stream(r.out);
            std::string what = std::string(c.job) + "." + c.ext + " cut at " + std::to_string(len);
            ASSERT_TRUE(s.errors.empty()) << what << "\n" << join_errors(s);
            compare(s, x, false, what);
            if (std::string(c.job) == "open") {
                // orbitals, when written, are the job's own in atom order
                static const std::map<std::string, double> offs = {
                    {"$scfmo", 0}, {"$betamo", 1000}, {"$scflo", 2000}, {"$betalo", 3000}, {"$betano", 4000}};
                std::map<std::string, double> present;
                for (auto &kv : s.orbitals) present[kv.first] = offs.at(kv.first);
                check_tags(s, present);
            }
            if (::testing::Test::HasFailure()) return;
            if (std::string(c.ext) == "basis" && len <= whole.rfind("$end")) {
                // cut inside the basis section: its last shell may have lost
                // primitives, so no orbitals can be trusted
                EXPECT_TRUE(s.orbitals.empty()) << what;
            }
            if (std::string(c.ext) == "mos") {
                // the alpha orbitals are written whole or not at all
                if (s.orbitals.count("$scfmo")) {
                    EXPECT_EQ(s.orbitals["$scfmo"].size(), (size_t)s.ncoefs_expected) << what;
                }
            }
        }
        write_file(dst + "." + c.ext, whole);
    }
    std::string cmd = "rm -rf '" + T + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
}

namespace {

TEST(LogsiftJobs, EveryOrbitalFileIsReadAndTheHeaderWidthChecked)
{
    char tmpl[] = "/tmp/logsift_sets_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string T = tmpl;
    auto copy = [&](const char *job, const std::string &to) {
        const std::string src = jobs_dir() + "/" + job + "/" + job;
        for (const char *e : {"control", "coord", "basis", "mos", "out", "log"}) {
            std::string data = read_file(src + "." + e);
            if (!data.empty() || std::string(e) == "out") write_file(to + "." + e, data);
        }
    };
    const std::string J = T + "/example";
    copy("example", J);
    const std::string mos = read_file(J + ".mos");
    // A closed-shell job: localized orbitals from .loc when there is no .los;
    // every orbital file beside the job goes into the stream whatever the
    // shell, and the one that is missing is named.
    write_file(J + ".loc", mos);
    write_file(J + ".mob", mos);
    write_file(J + ".nos", mos);
    run_result r = run_logsift_inproc(J + ".out");
    sc_stream s = check_stream(r.out);
    EXPECT_TRUE(s.errors.empty()) << join_errors(s);
    EXPECT_EQ(s.orbitals.count("$scfmo"), 1u);
    EXPECT_EQ(s.orbitals.count("$scflo"), 1u);
    EXPECT_EQ(s.orbitals.count("$betamo"), 1u);
    EXPECT_EQ(s.orbitals.count("$betano"), 1u);
    EXPECT_EQ(s.orbitals.count("$betalo"), 0u);
    EXPECT_EQ(r.err, "Unable to open " + J + ".lob file.\n");
    // Header integers are 4 bytes (2) or 8 bytes (1); any other value is refused.
    std::string control = read_file(J + ".control");
    for (const char *v : {"0", "3", "8"}) {
        SCOPED_TRACE(v);
        std::string c = control;
        c.replace(c.find("$intsize 2"), 10, std::string("$intsize ") + v);
        write_file(J + ".control", c);
        r = run_logsift_inproc(J + ".out");
        s = check_stream(r.out);
        EXPECT_TRUE(s.errors.empty()) << join_errors(s);
        EXPECT_TRUE(s.orbitals.empty());
        EXPECT_EQ(r.err, "Unknown $intsize " + std::string(v) + " in " + J + ".control: orbitals left out\n");
    }
    std::system(("rm -rf '" + T + "'").c_str());
}

}  // namespace
