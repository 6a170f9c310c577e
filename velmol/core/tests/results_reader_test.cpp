// Results stream reader: the streams logsift writes for the fixture jobs,
// hand-written streams for each section rule and bad input, the dispatch by
// extension and the basis normalisation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <csignal>
#include <ctime>

#include "velmol/core/tests/core_test_util.h"
#include "velmol/core/build_files.h"
#include "velmol/core/config.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"

using namespace velmol;

using namespace coretest;

namespace {

// Feeds result streams to read_input_file and get_input and checks the molecule, the flags and the
// messages that come back. The streams are fixture jobs on disk (read_job), strings in memory
// (read_text) or files written to a scratch directory. Fixture molecules are compared with the
// lists parse_expected loads, the others with numbers written in the test. A molecule taken out
// with release() belongs to the test, which destroys it. Messages are collected while a capture is
// alive and read back with said(), so the capture has to be made before the read.
const std::string jobs_dir = std::string(VEL_TESTDATA_DIR) + "/jobs";
const std::string logsift_bin = std::string(VEL_BINARY_DIR) + "/bin/logsift";

// Reads a string as a stream and gives the molecule to the caller, or null when the read fails.
// The flags are copied to given before release(), and given takes only the file_gave part, so it
// never holds the molecule.
model *read_text(const std::string &text, file_gave *given = nullptr)
{
    // The stream reads straight from the string's buffer, so the text must outlive it. The cast
    // only satisfies the signature: mode "r" does not write.
    FILE *fp = fmemopen((void *)text.data(), text.size(), "r");
    model_read read = read_input_file(fp, nullptr);
    std::fclose(fp);
    if (given) *given = read;
    return read.release();
}

// The stream of a fixture job: the committed .vlm when there is one, else
// logsift's output for the job.
model *read_job(const std::string &job)
{
    std::string vlm = jobs_dir + "/" + job + "/" + job + ".vlm";
    if (exists(vlm)) return get_input(vlm.c_str(), {}).release();
    // The quotes keep a path with blanks one shell word. What logsift prints on standard error is
    // dropped, so only its stream reaches the test.
    std::string cmd = "'" + logsift_bin + "' '" + jobs_dir + "/" + job + "/" + job + ".out' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return nullptr;
    std::string out = jobs_dir + "/" + job + "/" + job + ".out";
    // The reader takes the converter's output as it arrives; the name of the .out file goes along
    // because a pipe has none.
    model *m = read_input_file(p, out.c_str()).release();
    // The exit status is not looked at: a job on which logsift fails is judged by what the reader
    // made of its output.
    pclose(p);
    return m;
}

// The contents of one .expected file, in the order of its lines. Rows of numbers are kept as
// doubles, the mode and atom numbers among them, which is why the tests cast those back to int.
struct expected {
    std::vector<std::string> sym;
    std::vector<std::array<double, 3>> coord;
    std::vector<double> energy;
    std::vector<std::array<double, 4>> cycle;  // k E rmsg rmsd
    // The key is the geometry's number and each line adds one atom to it, so the map's size is the
    // number of geometries.
    std::map<int, std::vector<std::array<double, 3>>> optgeom;
    std::vector<std::pair<std::string, std::array<double, 4>>> mode;
    std::vector<std::array<double, 5>> disp;  // mode atom dx dy dz
    std::vector<std::array<double, 3>> nmr;   // atom iso aniso
    // -100 stands for a count the file does not give. Zero would not do, since a job may have no
    // beta electrons.
    int nalpha = -100, nbeta = -100;
};

// Each line starts with a keyword that decides how the rest is read; other keywords are passed
// over. A line has a stream of its own, so a short one cannot take numbers from the line after it.
expected parse_expected(const std::string &path)
{
    expected e;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string key;
        l >> key;
        if (key == "coord") {
            std::string s;
            std::array<double, 3> c;
            l >> s >> c[0] >> c[1] >> c[2];
            e.sym.push_back(s);
            e.coord.push_back(c);
        } else if (key == "energy") {
            double v;
            l >> v;
            e.energy.push_back(v);
        } else if (key == "cycle") {
            std::array<double, 4> c;
            l >> c[0] >> c[1] >> c[2] >> c[3];
            e.cycle.push_back(c);
        } else if (key == "optgeom") {
            int k;
            std::array<double, 3> c;
            l >> k >> c[0] >> c[1] >> c[2];
            e.optgeom[k].push_back(c);
        } else if (key == "mode") {
            std::string s;
            std::array<double, 4> v;
            l >> s >> v[0] >> v[1] >> v[2] >> v[3];
            e.mode.push_back({s, v});
        } else if (key == "disp") {
            std::array<double, 5> v;
            l >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
            e.disp.push_back(v);
        } else if (key == "nmr") {
            std::string s;
            std::array<double, 3> v;
            // The symbol is read only to step over it. v[0] is the atom number counted from 1,
            // unlike the atom numbers of the disp lines, which count from 0.
            l >> s >> v[0] >> v[1] >> v[2];
            e.nmr.push_back(v);
        } else if (key == "nalpha") {
            l >> e.nalpha;
        } else if (key == "nbeta") {
            l >> e.nbeta;
        }
    }
    return e;
}

}  // namespace

// Every good fixture job read through logsift gives back what the generator
// put into it.
TEST(CoreResultsReader, FixtureJobsEqualWhatTheGeneratorPutIn)
{
    capture quiet;
    const char *jobs[] = {"example", "water", "ch2_triplet", "opt", "freq", "nmr", "open"};
    for (const char *job : jobs) {
        SCOPED_TRACE(job);
        expected e = parse_expected(jobs_dir + "/" + job + "/" + job + ".expected");
        model *m = read_job(job);
        ASSERT_NE(m, nullptr);
        calc_data *c = m->calc_data;
        ASSERT_EQ(m->nr_atoms, (int)e.coord.size());
        // The coord lines are in bohr, as the model keeps its atoms, and are compared as they
        // stand. The optgeom lines further down are in Angstrom and have to be multiplied by
        // 1.88972666351 first.
        for (int i = 0; i < m->nr_atoms; i++) {
            char sym[8];
            std::snprintf(sym, sizeof sym, "%s", e.sym[i].c_str());
            EXPECT_EQ(m->atom_type[i], get_atom_type_num(sym)) << "atom " << i;
            for (int k = 0; k < 3; k++)
                EXPECT_TRUE(near_rel(m->atom_coords[i][k], e.coord[i][k], 1e-6, 1e-6))
                    << "atom " << i << " axis " << k << ": " << m->atom_coords[i][k] << " vs "
                    << e.coord[i][k];
        }
        if (!e.energy.empty()) { EXPECT_NEAR(c->initial_energy, e.energy[0], 1e-6); }
        EXPECT_EQ(c->opt_steps, (int)e.cycle.size());
        // A failed EXPECT does not stop the test, so the second condition keeps the index inside
        // the reader's arrays when the counts differ.
        for (size_t k = 0; k < e.cycle.size() && (int)k < c->opt_steps; k++) {
            EXPECT_NEAR(c->opt_energy[k], e.cycle[k][1], 1e-6);
            EXPECT_NEAR(c->opt_rmsg[k], e.cycle[k][2], 1e-6);
            EXPECT_NEAR(c->opt_rmsd[k], e.cycle[k][3], 1e-6);
        }
        EXPECT_EQ(c->opt_geom_read, (int)e.optgeom.size());
        for (auto &g : e.optgeom)
            for (size_t a = 0; a < g.second.size(); a++)
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(c->opt_geom[g.first][a][k], g.second[a][k] * 1.88972666351, 1e-6);
        EXPECT_EQ(c->nr_vib, (int)e.mode.size());
        for (size_t v = 0; v < e.mode.size() && (int)v < c->nr_vib; v++) {
            // A label is cut to seven characters, so the expected one is cut in the same way
            // before the comparison.
            EXPECT_EQ(std::string(c->vib[v].label), e.mode[v].first.substr(0, 7));
            EXPECT_NEAR(c->vib[v].freq, e.mode[v].second[0], 1e-3);
            EXPECT_NEAR(c->vib[v].ir, e.mode[v].second[1], 1e-4);
            EXPECT_NEAR(c->vib[v].raman, e.mode[v].second[2], 1e-4);
            EXPECT_NEAR(c->vib[v].vcd, e.mode[v].second[3], 1e-4);
        }
        // Mode and atom both count from 0 here and index the array directly.
        for (auto &d : e.disp)
            for (int k = 0; k < 3; k++) EXPECT_NEAR(c->normal_modes[(int)d[0]][(int)d[1]][k], d[2 + k], 1e-6);
        EXPECT_EQ(c->nr_nmr, (int)e.nmr.size());
        for (auto &n : e.nmr) {
            // The atom number counts from 1, so atom 1 is found at index 0.
            EXPECT_TRUE(near_rel(c->nmr_shielding[(int)n[0] - 1], n[1], 1e-7, 1e-6)) << n[0];
        }
        // The highest occupied orbital is the electron count less one: 5 electrons fill orbitals 0
        // to 4.
        if (e.nalpha > 0) { EXPECT_EQ(c->homo_alpha, e.nalpha - 1); }
        // A count of 0 or below gives -1, no occupied orbital. Only -100, no nbeta line in the
        // list, skips the check.
        if (e.nbeta != -100) { EXPECT_EQ(c->homo_beta, e.nbeta > 0 ? e.nbeta - 1 : -1); }
        // every job carries orbitals that fit its basis
        EXPECT_GT(c->nr_mos, 0);
        EXPECT_GT(c->nr_shells, 0);
        // Each shell contributes the functions of its type. The sum has to equal nr_basis, because
        // the rows of coefficients have that length and are indexed by the running number of the
        // function.
        int nbf = 0;
        for (int s = 0; s < c->nr_shells; s++) nbf += shell_nfunc(c->shells[s].type);
        EXPECT_EQ(nbf, c->nr_basis);
        ASSERT_NE(c->disp_opt->mo_grid, nullptr);
        destroy_model(m);
    }
}

// The tagged orbital jobs: coefficient k of orbital j in set s is
// 1000 s + (k + 1) + (j + 1) / 10000, its eigenvalue -20.5 + 0.25 j.
TEST(CoreResultsReader, TaggedOrbitalsKeepTheirOrderInEverySet)
{
    capture quiet;
    struct job {
        const char *name;
        int sets;
    } jobs[] = {{"opt", 1}, {"freq", 1}, {"nmr", 1}, {"open", 5}};
    for (const job &j : jobs) {
        SCOPED_TRACE(j.name);
        model *m = read_job(j.name);
        ASSERT_NE(m, nullptr);
        calc_data *c = m->calc_data;
        ASSERT_GT(c->nr_basis, 0);
        for (int s = 0; s < MO_SETS; s++) {
            // A set the job does not have must be a null pointer and not an array of zeros, since
            // null is how a missing set is told.
            if (s >= j.sets) {
                EXPECT_EQ(c->mo_coef[s], nullptr);
                continue;
            }
            ASSERT_NE(c->mo_coef[s], nullptr) << "set " << s;
            for (int o = 0; o < c->nr_basis; o++) {
                // Orbital 0 is at -20.5, orbital 2 at -20.0, in each set alike.
                EXPECT_NEAR(c->mo_energy[s][o], -20.5 + 0.25 * o, 1e-5);
                for (int k = 0; k < c->nr_basis; k++) {
                    // Set 1, orbital 2, coefficient 3 is 1000 + 4 + 0.0003 = 1004.0003: the
                    // thousands give the set, the whole part below them the coefficient and the
                    // decimals the orbital.
                    double want = 1000.0 * s + (k + 1) + (o + 1) / 10000.0;
                    ASSERT_TRUE(near_rel(c->mo_coef[s][o][k], want, 1e-6, 1e-6))
                        << "set " << s << " orbital " << o << " coef " << k << ": " << c->mo_coef[s][o][k];
                }
            }
        }
        destroy_model(m);
    }
}

// Every fixture job, the malformed ones too, is read without a crash, and
// a model that comes back is consistent.
TEST(CoreResultsReader, EveryFixtureStreamIsReadSafely)
{
    capture quiet;
    const char *jobs[] = {"bad_dummy",     "bad_empty",     "bad_mismatch",  "bad_nbasis",
                          "bad_nobasis",   "bad_nocontrol", "bad_nocoord",   "bad_nogeom",
                          "bad_nolabel",   "bad_nolog",     "bad_reclen",    "bad_trunc_mos",
                          "bad_trunc_nmr", "bad_trunc_opt", "bad_trunc_out", "open8"};
    for (const char *job : jobs) {
        SCOPED_TRACE(job);
        model *m = read_job(job);
        // Null is an accepted answer to a malformed job. What may not happen is a molecule whose
        // counts and indexes disagree.
        if (!m) continue;
        calc_data *c = m->calc_data;
        for (int i = 0; i < m->nr_bonds; i++) {
            EXPECT_LT(m->bonds[i][0], m->nr_atoms);
            EXPECT_LT(m->bonds[i][1], m->nr_atoms);
        }
        // When the orbitals were refused nr_mos is 0 and there is nothing to compare; otherwise
        // the basis must add up, as for the good jobs.
        if (c->nr_mos > 0) {
            int nbf = 0;
            for (int s = 0; s < c->nr_shells; s++) nbf += shell_nfunc(c->shells[s].type);
            EXPECT_EQ(nbf, c->nr_basis);
            // A set that was cut short may be absent, but one that is present has to have all its
            // rows.
            for (int s = 0; s < MO_SETS; s++)
                if (c->mo_coef[s]) { EXPECT_EQ(c->mo_rows[s], c->nr_basis); }
        }
        destroy_model(m);
    }
}

// Each of the suite's own formats goes to its reader; an engine output is
// the converter's, which get_input does not run: it says so and starts
// nothing.
TEST(CoreResultsReader, DispatchByExtension)
{
    configuration conf;
    capture quiet;
    scratch tmp;
    // A quote, a blank and a command substitution in the directory name: a shell given this path
    // without quoting would split it or run part of it.
    std::string dir = tmp.path("it's $(a) dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    reset_config(conf);
    const std::string mark = tmp.path("ran");
    // The command makes the file mark before it runs logsift, so the missing mark below shows that
    // no converter was started, and not merely that one gave nothing.
    conf.converters = {{"out", "touch '" + mark + "';" + logsift_bin, ""}};
    std::string path = dir + "/example.out";
    write_file(path, read_file(jobs_dir + "/example/example.out"));
    {
        capture cap;
        EXPECT_EQ(get_input(path.c_str(), conf.converters).get(), nullptr);
        EXPECT_TRUE(cap.has(path + " is read through its converter")) << said();
        EXPECT_FALSE(exists(mark));
    }
    // build and fragment files are read by their own readers
    write_file(dir + "/m.vlb",
               "$coord 1\n 0 0 0 C C.3 C_3\n 1.5 0 0 O O.3 O_3\n$connectivity\n1 2 1\n$end\n");
    // The three flags stay in read after release() has taken the molecule out, so they can be
    // added up below; 3 means that bonds and both kinds of types were given.
    model_read read = get_input((dir + "/m.vlb").c_str(), conf.converters);
    model *m = read.release();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nr_bonds, 1);
    // A build file read this way comes back in the viewer's role, with calc_data made for it.
    EXPECT_NE(m->calc_data, nullptr);
    EXPECT_EQ(read.bonds_given + read.sybyl_given + read.uff_given, 3);
    destroy_model(m);
    write_file(dir + "/f.vlf", "$coord 1\n 0 0 0 C\n$end\n");
    read = get_input((dir + "/f.vlf").c_str(), conf.converters);
    m = read.release();
    ASSERT_NE(m, nullptr);
    // the fragment reader says nothing of what the file gave
    EXPECT_EQ(read.bonds_given + read.sybyl_given + read.uff_given, 0);
    destroy_model(m);
    {
        capture cap;
        write_file(dir + "/nodot", "x");
        // Without a dot there is no extension to choose a reader by, so the name itself is refused
        // although the file exists. The next call has a good extension and fails only on opening.
        EXPECT_EQ(get_input((dir + "/nodot").c_str(), conf.converters).get(), nullptr);
        EXPECT_TRUE(cap.has("Invalid input file name:"));
        EXPECT_EQ(get_input((dir + "/missing.vlm").c_str(), conf.converters).get(), nullptr);
        EXPECT_TRUE(cap.has("Unable to open"));
    }
    // an extension no converter serves gives nothing
    write_file(dir + "/x.xyz", "1\n\nH 0 0 0\n");
    EXPECT_EQ(get_input((dir + "/x.xyz").c_str(), conf.converters).get(), nullptr);
    reset_config(conf);
}

// An over-long line is read in pieces, each of them an input error: the
// first few are shown and the rest counted, not one message a piece.
TEST(CoreResultsReader, AHugeLineGivesAFewMessagesAndACount)
{
    scratch tmp;
    // 1 << 20 is 1048576 digits in one line, far more than one read of a line takes in.
    const std::string digits(1 << 20, '7');
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"in the atoms", "$coord 1\n" + digits + "\n 0 0 0 h\n$end\n"},
        {"between sections", "$coord 1\n 0 0 0 h\n" + digits + "\n$end\n"},
        {"last, without a line feed", "$coord 1\n 0 0 0 h\n$end\n" + digits},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        capture cap;
        const std::string p = tmp.path("big.vlm");
        write_file(p, c.text);
        model *m = get_input(p.c_str(), {}).release();
        // Whether a molecule comes back is left open; the test is about the amount of text.
        if (m) destroy_model(m);
        size_t messages = 0;
        // "rror" finds both "Error" and "error". The closing line about errors not shown contains
        // it as well and adds one to the count.
        for (size_t at = said().find("rror"); at != std::string::npos; at = said().find("rror", at + 1))
            messages++;
        EXPECT_LE(messages, 12u) << said().size() << " bytes of messages: " << said().substr(0, 400);
        // The bytes are limited as well as the messages, because a few messages that each quoted
        // the whole line would pass the count.
        EXPECT_LT(said().size(), 5000u);
        if (messages > 10) { EXPECT_TRUE(cap.has("more input errors were not shown.\n")) << said(); }
    }
}

// A file name that begins with "-" reaches the converter as a file, not as
// an option of it or of the programs it runs.
TEST(CoreResultsReader, ConverterNeverGetsANameItTakesForAnOption)
{
    configuration conf;
    capture quiet;
    scratch tmp;
    char here[4096];
    // The relative names below need the scratch directory as working directory. That belongs to
    // the whole process, so the old one is kept and restored at the end for the tests that follow.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(tmp.dir.c_str()), 0);
    write_file("-d.xyz", "1\n\nH 0 0 0\n");
    write_file(tmp.path("-e.xyz"), "1\n\nH 0 0 0\n");
    reset_config(conf);
    conf.converters = {{"xyz", "/conv", ""}};
    const struct {
        std::string path, word;
    } cases[] = {{"-d.xyz", "'./-d.xyz'"},
                 {"./-d.xyz", "'./-d.xyz'"},
                 {tmp.path("-e.xyz"), "'" + tmp.path("-e.xyz") + "'"}};
    // Only the relative name that starts with "-" gets "./" put before it. A name that already
    // starts with "./" or "/" cannot be taken for an option and is passed unchanged.
    for (const auto &c : cases) {
        std::string command;
        EXPECT_EQ(choose_input_reader(c.path.c_str(), conf.converters, &command), INPUT_CONVERTER) << c.path;
        // Only the text of the command is compared, so /conv need not exist. With exec the
        // converter takes the place of the shell that starts it.
        EXPECT_EQ(command, "exec /conv " + c.word + " \n") << c.path;
    }
    reset_config(conf);
    ASSERT_EQ(chdir(here), 0);
}

namespace {

// One stream and what must come of it. message is a part of the expected text and not the whole;
// check runs only when a molecule is expected and may be left empty.
struct stream_case {
    const char *name;
    std::string text;
    bool readable;        // a model comes back
    const char *message;  // said through the message routine (or null)
    std::function<void(model *)> check;
};

// Three atoms under a $coord line with factor f, and no $end, so a case can append its sections
// and close the stream itself. Used alone it is the stream without an end marker.
std::string water(double f = 1.0)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "$coord %g\n 0.0 0.0 0.0 o\n 0.0 0.757 0.587 h\n 0.0 -0.757 0.587 h\n", f);
    return buf;
}

}  // namespace

// One table of short streams, each aimed at a single rule. A fault either fails the whole read,
// which gives null, or costs only its own line or section, and then the check looks at what is
// left of the molecule.
TEST(CoreResultsReader, SectionRulesAndBadInput)
{
    // Bohr per Angstrom. The reader multiplies a coordinate by the $coord factor and then by this.
    // The checks that need it capture it by reference, so it has to be declared before the table
    // and outlive it.
    const double A = 1.88972666351;
    std::vector<stream_case> cases = {
        {"factor scales the coordinates", "$coord 0.52917706\n 0 0 1.889726 c\n$end\n", true, nullptr,
         [&](model *m) {
             // 1.889726 times the factor 0.52917706 is about 1 Angstrom, which is stored as about
             // 1.8897 bohr.
             ASSERT_EQ(m->nr_atoms, 1);
             EXPECT_NEAR(m->atom_coords[0][2], 1.889726 * 0.52917706 * A, 1e-9);
         }},
        // positions no molecule has would leave the view nothing to fit
        {"a coordinate of 1e308 bohr fails the read", "$coord 0.52917706\n 0 0 0 c\n 1e308 0 0 h\n$end\n",
         false, "A coordinate beyond 1000000 Angstrom on line:\n  1e308 0 0 h", nullptr},
        {"a factor beyond any molecule fails the read", "$coord 1e300\n 0 0 1 c\n$end\n", false,
         "The $coord factor is beyond 1000000:\n $coord 1e300", nullptr},
        {"a factor that makes a coordinate infinite fails the read", "$coord 1e6\n 0 0 1e303 c\n$end\n",
         false, "A coordinate beyond 1000000 Angstrom", nullptr},
        {"a history geometry beyond any molecule fails the read",
         "$coord\n 0 0 0 h\n$optimization steps 1\n$geometries 1\noptgeom 0\n -2e6 0 0\n$end\n", false,
         "A coordinate beyond 1000000 Angstrom on line:\n  -2e6 0 0", nullptr},
        {"the largest coordinate is read", "$coord\n 1000000 -1000000 0 c\n$end\n", true, nullptr,
         [&](model *m) {
             // The limit is inclusive and applies before the change to bohr: 1000000 passes and is
             // stored as about 1889727.
             ASSERT_EQ(m->nr_atoms, 1);
             EXPECT_NEAR(m->atom_coords[0][0], 1e6 * A, 1e-6);
         }},
        {"no end marker keeps the molecule", water(), true, "velmol: Input error.\n",
         [](model *m) { EXPECT_EQ(m->nr_atoms, 3); }},
        {"one atom box is 7.2 bohr wide", "$coord\n 1 2 3 c\n$end\n", true, nullptr,
         [](model *m) {
             // One point has no extent of its own, so the whole 7.2 is padding; without it the box
             // would have no width to divide into a grid.
             for (int k = 0; k < 3; k++) { EXPECT_NEAR(m->bbox_max[k] - m->bbox_min[k], 7.2, 1e-9); }
         }},
        {"short atom line is skipped and bonds renumbered",
         "$coord\n 0 0 0 c\n 1 2 h\n 0 0 1.09 h\n$connectivity\n1 3 1\n$end\n", true,
         "Input error on line:\n  1 2 h",
         [](model *m) {
             // The file's atom 2 is dropped, so its atom 3 becomes index 1 and the bond "1 3 1" is
             // stored as 0 to 1. The order is stored one lower than written, 1 as 0.
             ASSERT_EQ(m->nr_atoms, 2);
             ASSERT_EQ(m->nr_bonds, 1);
             EXPECT_EQ(m->bonds[0][0], 0);
             EXPECT_EQ(m->bonds[0][1], 1);
             EXPECT_EQ(m->bonds[0][2], 0);
         }},
        {"connectivity with atom 0 drops all bonds", water() + "$connectivity\n1 2 1\n0 3 1\n$end\n", true,
         "Ignoring connectivity information", [](model *m) { EXPECT_EQ(m->nr_bonds, 0); }},
        {"connectivity atom beyond the molecule is refused", water() + "$connectivity\n1 2 1\n1 9 1\n$end\n",
         true, "Input error on line:\n 1 9 1", [](model *m) { EXPECT_EQ(m->nr_bonds, 1); }},
        {"history sections need the step count",
         water() + "$geometry optimization\n1 Energy -76.0 RMSG 0.1 RMSD 0.1\n$end\n", true, nullptr,
         [](model *m) {
             // The step count is what sizes the history arrays. Without it the section has nowhere
             // to put its line, which is passed over without failing the read.
             EXPECT_EQ(m->calc_data->opt_steps, 0);
             EXPECT_EQ(m->calc_data->opt_energy, nullptr);
         }},
        {"zero optimisation steps fail the read", water() + "$optimization steps 0\n$end\n", false,
         "Error - negative number of geometry optimization function\n", nullptr},
        {"negative path steps fail the read", water() + "$reaction path -2\n$end\n", false,
         "Error - negative number of reaction path steps\n", nullptr},
        {"absurd step count is refused, not attempted", water() + "$optimization steps 2000000000\n$end\n",
         false, "Error allocating memory for geometry optimization coordinates\n", nullptr},
        {"step count beyond the int range is refused", water() + "$optimization steps 1e300\n$end\n", false,
         "Error allocating memory for geometry optimization coordinates\n", nullptr},
        // counts the rest of the stream cannot hold size nothing
        {"optimization steps beyond what the stream holds",
         "$coord\n 0 0 0 h\n$optimization steps 1000000\n$end\n", false,
         "Error allocating memory for geometry optimization coordinates\n", nullptr},
        {"reaction path beyond what the stream holds",
         "$coord\n 0 0 0 h\n$reaction path 1000000\npathgeom\n$end\n", false,
         "Error - allocating memory for reaction path coordinates\n", nullptr},
        {"potential scan beyond what the stream holds", "$coord\n 0 0 0 h\n$potential scan 1000000\n$end\n",
         false, "Error - allocating memory for potential scan coordinates\n", nullptr},
        {"steps the stream can hold are kept as announced",
         "$coord\n 0 0 0 h\n$optimization steps 5\n$geomoptrmsg\n1 2\n$end\n", true, nullptr,
         [](model *m) {
             // Five steps are announced and one line of values follows: the count stays at 5 and
             // the values go to step 0.
             EXPECT_EQ(m->calc_data->opt_steps, 5);
             EXPECT_FLOAT_EQ(m->calc_data->opt_rmsg[0], 1.0f);
         }},
        {"NICS points beyond what the stream holds", water() + "$nics 1000000\n0 0 0 1\n$end\n", true,
         "Error reading NICS data.\n",
         [](model *m) {
             // Unlike the history sections above, a bad NICS section does not fail the read. The
             // count of 0 and the null array have to go together.
             EXPECT_EQ(m->calc_data->nr_nics, 0);
             EXPECT_EQ(m->calc_data->nics, nullptr);
         }},
        {"orbital coefficients beyond what the stream holds",
         water() + "$scfmo gaussian\n 1 eigenvalue= -1.0 ncoefs= 15000\n 1.0\n$end\n", true,
         "error reading mo coefficients on line",
         [](model *m) {
             EXPECT_EQ(m->calc_data->nr_mos, 0);
             EXPECT_EQ(m->calc_data->mo_coef[0], nullptr);
         }},
        {"step count that is not a number fails the read", water() + "$reaction path nan\n$end\n", false,
         "Error - negative number of reaction path steps\n", nullptr},
        {"electron count beyond the int range is held at its end",
         water() + "$nalpha 1e300\n$nbeta -1e300\n$end\n", true, nullptr,
         [](model *m) {
             // The count is held at 2147483647, the largest int, and the orbital is one less. At
             // the other end the result is -1 and not some lower number.
             EXPECT_EQ(m->calc_data->homo_alpha, 2147483646);
             EXPECT_EQ(m->calc_data->homo_beta, -1);
         }},
        {"extra geometry rows are ignored",
         water() + "$optimization steps 1\n$geometries 1\noptgeom 0\n0 0 0\n0 0 1\n0 0 2\n0 0 3\n$end\n",
         true, "Too many atom coordinates in optimization history! - Ignoring extras.\n",
         [&](model *m) {
             // Four rows come for three atoms. The first three are stored, so atom 2 is at 2
             // Angstrom, and the fourth, which would lie past the end of the geometry, is dropped.
             EXPECT_EQ(m->calc_data->opt_geom_read, 1);
             EXPECT_NEAR(m->calc_data->opt_geom[0][2][2], 2 * A, 1e-9);
         }},
        {"reaction path energies and positions",
         water() + "$reaction path 2\npathgeom 0\npath energy -1.5 at 0.25\n0 0 0\npathgeom 1\npath energy "
                   "-1.25 at 0.5\n$end\n",
         true, nullptr,
         [](model *m) {
             // Geometry 0 has one row of three and geometry 1 none, yet both count as read: the
             // pathgeom lines are counted, not complete sets of atoms. The number after "at" goes
             // to path_dos.
             calc_data *c = m->calc_data;
             EXPECT_EQ(c->path_geom_read, 2);
             EXPECT_DOUBLE_EQ(c->path_energy[1], -1.25);
             EXPECT_DOUBLE_EQ(c->path_dos[0], 0.25);
         }},
        {"scan values, energies and atoms",
         water() + "$scanned atoms: 1 2\n$potential scan 1\nscangeom 0\nscanned value 1.1 E -76.5\n$end\n",
         true, nullptr,
         [](model *m) {
             calc_data *c = m->calc_data;
             // Atoms count from 1 in the stream and from 0 in the model; places not given stay at
             // -1.
             EXPECT_EQ(c->scan_atoms[0], 0);
             EXPECT_EQ(c->scan_atoms[1], 1);
             EXPECT_EQ(c->scan_atoms[2], -1);
             EXPECT_DOUBLE_EQ(c->scan_value[0], 1.1);
             EXPECT_DOUBLE_EQ(c->scan_energy[0], -76.5);
         }},
        {"scanned atom out of range", water() + "$scanned atoms: 1 7\n$end\n", true,
         "Input error on line:", [](model *m) { EXPECT_EQ(m->calc_data->scan_atoms[0], -1); }},
        {"nmr atom out of range is skipped", water() + "$nmr spectrum\nO 1 300.0 10.0\nH 9 30.0 1.0\n$end\n",
         true, "Input error on line:\n H 9",
         [](model *m) {
             // The molecule has three atoms, so the line for atom 9 is refused and only the first
             // is counted. Shieldings are stored by atom and not by line.
             EXPECT_EQ(m->calc_data->nr_nmr, 1);
             EXPECT_FLOAT_EQ(m->calc_data->nmr_shielding[0], 300.0f);
         }},
        {"nics count must match", water() + "$nics 2\n0 0 1 -5.0\n$end\n", true, "Error reading NICS data.\n",
         [](model *m) { EXPECT_EQ(m->calc_data->nr_nics, 0); }},
        {"nics points are placed in bohr", water() + "$nics 1\n0 0 1 -5.0\n$end\n", true, nullptr,
         [&](model *m) {
             ASSERT_EQ(m->calc_data->nr_nics, 1);
             // The position is given in Angstrom and scaled; the fourth number is the value at the
             // point and is kept as read.
             EXPECT_NEAR(m->calc_data->nics[0][2], A, 1e-9);
             EXPECT_DOUBLE_EQ(m->calc_data->nics[0][3], -5.0);
         }},
        {"closed shells: last number after comma or blank",
         water() + "$closed\n a 1-3, 5\n b 2\n$beta shells\n a 4\n$end\n", true, nullptr,
         [](model *m) {
             // The last number of "1-3, 5" is 5, stored as orbital 4, and the "b 2" line after it
             // does not lower that. The beta shells end at 4, stored as 3.
             EXPECT_EQ(m->calc_data->homo_alpha, 4);
             EXPECT_EQ(m->calc_data->homo_beta, 3);
         }},
        {"electron counts give the highest occupied orbitals", water() + "$nalpha 5\n$nbeta -1\n$end\n", true,
         nullptr,
         [](model *m) {
             // Five electrons fill orbitals 0 to 4. A count of -1 is held at -1 instead of
             // becoming -2.
             EXPECT_EQ(m->calc_data->homo_alpha, 4);
             EXPECT_EQ(m->calc_data->homo_beta, -1);
         }},
        {"the final energy is the last one given",
         water() + "$initial energy=-1.25\n$final energy=-1.5\n$final energy=-2.25\n$end\n", true, nullptr,
         [](model *m) {
             EXPECT_EQ(m->calc_data->has_final_energy, 1);
             EXPECT_DOUBLE_EQ(m->calc_data->final_energy, -2.25);
             EXPECT_DOUBLE_EQ(m->calc_data->initial_energy, -1.25);
         }},
        {"dipole and long axis",
         water() + "$dipole moment 0.1 0.2 0.3 0.4\n$molecular long axis 1 0 0\n$end\n", true, nullptr,
         [](model *m) {
             EXPECT_DOUBLE_EQ(m->calc_data->dipole[3], 0.4);
             EXPECT_DOUBLE_EQ(m->calc_data->long_axis[0], 1.0);
         }},
        {"vibrations: raman and vcd flags, long label cut",
         water() + "$vibrational spectrum\nA1longlabel 100.0 1.0 0.0\nB2 200.0 2.0 3.0 0.5\n$vibrational "
                   "normal modes\n"
                   "1 1 0.1 0.2\n1 1 0.3 0.4\n1 1 0.5 0.6\n$end\n",
         true, nullptr,
         [](model *m) {
             // Only the second line has a Raman value above zero and a fourth number, and that is
             // enough to set both flags. In the displacement rows the columns are modes and the
             // three rows are x, y and z of atom 1, so 0.2 is x in mode 1 and 0.5 is z in mode 0.
             calc_data *c = m->calc_data;
             EXPECT_EQ(c->nr_vib, 2);
             EXPECT_STREQ(c->vib[0].label, "A1longl");
             EXPECT_EQ(c->has_raman, 1);
             EXPECT_EQ(c->has_vcd, 1);
             EXPECT_FLOAT_EQ(c->normal_modes[1][0][0], 0.2f);
             EXPECT_FLOAT_EQ(c->normal_modes[0][0][2], 0.5f);
         }},
        {"types given in the stream are kept", "$coord\n 0 0 0 c c.ar c_r\n 0 0 1.09 h h h_\n$end\n", true,
         nullptr,
         [](model *m) {
             EXPECT_EQ(m->sybyl_type[0], 3);  // C.ar as given, not what the rules would say
             EXPECT_EQ(m->uff_type[0], 9);    // C_R
             EXPECT_EQ(m->sybyl_type[1], 13);
         }},
        {"more primitives than a shell holds disables the orbitals",
         water() + "$atoms\n o 1 \\\n  basis=basis1\n$basis\n*\nbasis1\n*\n  31 s\n" +
             [] {
                 std::string t;
                 // One primitive over the 30 a shell holds, with a header that also says 31, so
                 // the size is at fault and not a count that disagrees with its lines.
                 for (int i = 0; i < 31; i++) t += "\t1.0 0.1\n";
                 return t;
             }() +
             "*\n$scfmo gaussian\n 1 eigenvalue= -1.0 ncoefs= 1\n 1.0\n$end\n",
         true, "more than 30", [](model *m) { EXPECT_EQ(m->calc_data->nr_mos, 0); }},
        {"vibrations beyond the table are refused",
         water() + "$vibrational spectrum\n" +
             [] {
                 std::string t;
                 // Five lines more than the table takes: the first 500 are kept, and the count may
                 // not run past MAX_VIB.
                 for (int i = 0; i < 505; i++) t += "A 1.0 1.0 0.0\n";
                 return t;
             }() +
             "$end\n",
         true, "More than 500 vibrations", [](model *m) { EXPECT_EQ(m->calc_data->nr_vib, MAX_VIB); }},
        {"atoms member line without blank is fatal", water() + "$atoms\nx\n$end\n", false,
         "Error reading input on line: x", nullptr},
        {"stream ending after a basis group line is fatal", water() + "$basis\n*\nbasis1", false,
         "Input error on line: basis1", nullptr},
        {"orbital count that does not fit the basis disables orbitals",
         water() + "$atoms\n o 1,2,3 \\\n  basis=basis1\n$basis\n*\nbasis1\n*\n  1 s\n\t1.0 1.0\n*\n"
                   "$scfmo gaussian\n 1 eigenvalue= -1.0 ncoefs= 2\n 0.5 0.5\n 2 eigenvalue= -0.5 ncoefs= "
                   "2\n 0.5 -0.5\n$end\n",
         true, "Error - molecular orbital input problem.  Orbital display disabled.\n",
         [](model *m) {
             // One s shell on three atoms makes 3 functions, but the orbitals have 2 coefficients.
             // The shells are cleared together with the orbitals and no grid is made, so no half
             // of the data is left without the other.
             EXPECT_EQ(m->calc_data->nr_mos, 0);
             EXPECT_EQ(m->calc_data->nr_shells, 0);
             EXPECT_EQ(m->calc_data->disp_opt->mo_grid, nullptr);
         }},
        {"bad orbital header ends the section", water() + "$scfmo gaussian\n 1 eigenvalue= x\n$end\n", true,
         "error reading mo coefficients on line", [](model *m) { EXPECT_EQ(m->calc_data->nr_mos, 0); }},
        {"basis group number out of range is ignored",
         water() + "$basis\n*\nbasis99\n*\n  1 s\n\t1.0 1.0\n*\n$end\n", true,
         "Basis group 99 is out of range", [](model *m) { EXPECT_EQ(m->calc_data->nr_shells, 0); }},
    };
    for (const stream_case &t : cases) {
        SCOPED_TRACE(t.name);
        // A new capture for each case, so that a message from an earlier stream cannot satisfy
        // this one.
        capture cap;
        model *m = read_text(t.text);
        if (t.readable) {
            ASSERT_NE(m, nullptr);
            // A failed ASSERT inside a check leaves only the check, so the molecule is still
            // destroyed and the remaining cases still run.
            if (t.check) t.check(m);
        } else {
            EXPECT_EQ(m, nullptr);
        }
        // A null message asks nothing about the output: such a case may print and still pass.
        if (t.message) { EXPECT_TRUE(cap.has(t.message)) << "said: " << said(); }
        // For a refused stream this passes null, which destroy_model has to accept.
        destroy_model(m);
    }
}

// A stream of a hundred bytes whose three history sections each announce
// just under the table limit is refused at once, read from a file, from
// memory or from a pipe (which is taken up to its end marker, so a writer
// that keeps its end open does not hold the reader).
TEST(CoreResultsReader, AnnouncedCountsAreCheckedAgainstTheStream)
{
    capture quiet;
    scratch tmp;
    const std::string text =
        "$coord\n 0 0 0 h\n$optimization steps 62000000\n$reaction path 62000000\n"
        "$potential scan 62000000\n$end\n";
    write_file(tmp.path("big.vlm"), text);
    EXPECT_EQ(get_input(tmp.path("big.vlm").c_str(), {}).get(), nullptr);
    EXPECT_EQ(read_text(text), nullptr);
    // The good stream goes through a pipe as well, so a reader that refused pipes altogether would
    // not pass.
    for (const std::string &t : {text, water() + "$end\n"}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The whole stream is written before anyone reads. That works only because it fits in the
        // pipe's buffer; a longer one would block here, as the reader runs later in the same
        // thread.
        ASSERT_EQ(write(fds[1], t.data(), t.size()), (ssize_t)t.size());
        FILE *in = fdopen(fds[0], "r");
        model *m = read_input_file(in, nullptr).release();
        if (t == text) {
            EXPECT_EQ(m, nullptr);
        } else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->nr_atoms, 3);
        }
        destroy_model(m);
        // This closes fds[0] too, which fdopen handed to the stream. The writing end was left open
        // during the read on purpose and is closed separately.
        std::fclose(in);
        close(fds[1]);
    }
}

// The sections sized from the atom count, and the orbitals: a small s/p/d
// molecule whose orbitals fit give a view grid over the padded box.
TEST(CoreResultsReader, GoodBasisBuildsTheViewGrid)
{
    capture quiet;
    std::string text =
        "$coord\n 0 0 0 c\n 0 0 1.1 o\n$connectivity\n1 2 3\n"
        "$atoms\n c 1 \\\n  basis=basis1\n o 2 \\\n  basis=basis2\n"
        "$basis\n*\nbasis1\n*\n  2 s\n\t3.0 0.5\n\t0.5 0.5\n  1 p\n\t0.8 1.0\n*\n"
        "basis2\n*\n  1 d\n\t1.2 1.0\n*\n"
        "$scfmo gaussian\n";
    // Nine orbitals of nine coefficients, spread over lines of four, four and one: ncoefs, and not
    // the end of a line, tells when an orbital is complete.
    for (int o = 0; o < 9; o++) {
        text += " " + std::to_string(o + 1) + " eigenvalue= -1.0 ncoefs= 9\n";
        text += " 0.1 0.2 0.3 0.4\n 0.5 0.6 0.7 0.8\n 0.9\n";
    }
    text += "$nalpha 4\n$end\n";
    file_gave given;
    model *m = read_text(text, &given);
    ASSERT_NE(m, nullptr);
    calc_data *c = m->calc_data;
    EXPECT_EQ(given.bonds_given, 1);
    // Atom 1 has an s and a p shell and atom 2 a d shell, in that order, so shell 2 sits on atom
    // index 1. The functions add up to 1 + 3 + 5 = 9, which matches the orbitals.
    EXPECT_EQ(c->nr_shells, 3);
    EXPECT_EQ(c->shells[2].atom, 1);
    EXPECT_EQ(c->nr_basis, 9);
    EXPECT_EQ(c->nr_mos, 9);
    // The last coefficient of orbital 3, taken from the third line of its block.
    EXPECT_FLOAT_EQ(c->mo_coef[0][3][8], 0.9f);
    mo_grid *g = c->disp_opt->mo_grid;
    ASSERT_NE(g, nullptr);
    for (int k = 0; k < 3; k++) {
        // 30 is the default grid_res of a new display record. Thirty points span 29 intervals, so
        // the last point falls on the far face of the box.
        EXPECT_EQ(g->points[k], 30);
        EXPECT_DOUBLE_EQ(g->origin[k], m->bbox_min[k]);
        EXPECT_NEAR(g->step[k], (m->bbox_max[k] - m->bbox_min[k]) / 29, 1e-12);
    }
    EXPECT_EQ(g->mapped_min, 9999999.9);
    destroy_model(m);
}

// Normalisation: each contracted function built from the stored
// coefficients has unit norm, by radial quadrature (s, p_x, d_xy types).
TEST(CoreResultsReader, CnormGivesUnitNormByQuadrature)
{
    // A shell to normalise: its type as the reader numbers it, the power l of the radius in its
    // function, and the average over the sphere of the squared angular factor.
    struct shell_case {
        int type;
        int l;
        // Over the unit sphere the average of x^2 is 1/3 and that of x^2 y^2 is 1/15; an s
        // function has nothing to average.
        double ang;
        std::vector<double> a, c;
    } cases[] = {
        {1,
         0,
         1.0,
         {11720.0, 1759.0, 400.8, 113.7, 37.03, 13.27, 5.025, 1.013},
         {0.00071, 0.00547, 0.027837, 0.1048, 0.283062, 0.448719, 0.270952, 0.015458}},
        {2, 1, 1.0 / 3.0, {17.7, 3.854, 1.046}, {0.043018, 0.228913, 0.508728}},
        {3, 2, 1.0 / 15.0, {1.185, 0.4}, {0.6, 0.5}},
        {4, 2, 1.0 / 15.0, {2.0}, {1.0}},
    };
    for (const shell_case &t : cases) {
        SCOPED_TRACE(t.type);
        std::vector<double> out(t.a.size());
        // The coefficients written to out include the norms of the primitives, so the sum below
        // needs nothing but the exponentials.
        cnorm_shell(t.type, (int)t.a.size(), t.a.data(), t.c.data(), out.data());
        // |phi|^2 = (angular average) * 4 pi * int r^(2l+2) R(r)^2 dr
        double sum = 0, h = 1e-4;
        // Midpoints of steps of 1e-4. The steepest exponent, 11720, falls off over about 0.01, a
        // hundred steps, and the flattest, 0.4, has long vanished at 12, so cutting the integral
        // there costs nothing at this tolerance.
        for (double r = h / 2; r < 12; r += h) {
            double R = 0;
            for (size_t j = 0; j < t.a.size(); j++) R += out[j] * std::exp(-t.a[j] * r * r);
            sum += std::pow(r, 2 * t.l + 2) * R * R * h;
        }
        EXPECT_NEAR(4 * M_PI * t.ang * sum, 1.0, 2e-6);
    }
    // one primitive: the closed forms (2a/pi)^(3/4) and (128 a^5 / pi^3)^(1/4)
    double a = 0.7, c = 1.0, o;
    cnorm_shell(1, 1, &a, &c, &o);
    // With a single primitive and c = 1 the stored coefficient is the norm itself, about 0.545 for
    // this exponent, so it can be checked far more tightly than by quadrature.
    EXPECT_NEAR(o, std::pow(2 * a / M_PI, 0.75), 1e-12);
    cnorm_shell(2, 1, &a, &c, &o);
    EXPECT_NEAR(o, std::pow(128 * std::pow(a, 5) / std::pow(M_PI, 3), 0.25), 1e-12);
}

// Every prefix of a real stream (a file cut at any line) reads without a
// crash, and what comes back is consistent.
TEST(CoreResultsReader, TruncatedStreamsAreSafe)
{
    capture quiet;
    std::string text;
    std::string vlm = jobs_dir + "/open/open.vlm";
    if (exists(vlm)) {
        text = read_file(vlm);
    } else {
        std::string cmd = "'" + logsift_bin + "' '" + jobs_dir + "/open/open.out' 2>/dev/null";
        // The same stream as read_job would read, but collected as text, because the test has to
        // cut it at many places.
        FILE *p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        pclose(p);
    }
    ASSERT_FALSE(text.empty());
    std::vector<size_t> cuts;
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') cuts.push_back(i + 1);
    // every line up to the orbitals, then every 97th line, and cuts inside lines
    for (size_t k = 0; k < cuts.size(); k += (k < 120 ? 1 : 97)) {
        // 0 cuts right behind a line feed, 7 keeps the first characters of what follows, which
        // leaves a number or keyword broken in the middle.
        for (size_t extra : {size_t(0), size_t(7)}) {
            // The last cut is the end of the text, so 7 more would run past it; the smaller length
            // then reads the whole stream.
            size_t len = std::min(text.size(), cuts[k] + extra);
            model *m = read_text(text.substr(0, len));
            if (!m) continue;
            calc_data *c = m->calc_data;
            for (int i = 0; i < m->nr_bonds; i++) {
                // Comparing the larger end with the atom count covers both ends of the bond.
                ASSERT_LT(std::max(m->bonds[i][0], m->bonds[i][1]), m->nr_atoms);
            }
            // A cut inside the orbitals may leave none, which is accepted. Orbitals that are kept
            // must still match the basis.
            if (c->nr_mos > 0) {
                int nbf = 0;
                for (int sh = 0; sh < c->nr_shells; sh++) nbf += shell_nfunc(c->shells[sh].type);
                ASSERT_EQ(nbf, c->nr_basis);
            }
            destroy_model(m);
        }
    }
}

namespace {

// Set to 0 before each read and compared afterwards with the count the read itself carries.
int routine_calls = 0;

// Stands in for the message routine: it counts the call and passes it on to record_message, so
// said() still collects every text.
void count_and_record(const char *text, const char *title, int type)
{
    routine_calls++;
    record_message(text, title, type);
}

}  // namespace

// Every reader the dispatch picks hands back, with the molecule, what the
// file gave and a copy of what it said: the same texts the message routine
// received, which still receives them.
TEST(CoreResultsReader, AReadCarriesWhatTheFileGaveAndWhatItSaid)
{
    scratch tmp;
    const std::string missing = tmp.path("missing.vlm");
    const struct {
        const char *name, *text;
        int atoms;  // -1: no molecule
        int bonds, sybyl, uff;
        std::string said;  // "" none; otherwise a part of what was said
    } cases[] = {
        {"given.vlm", "$coord 1.0\n 0 0 0 c C.2 C_2\n 0 0 1.2 o O.2 O_2\n$connectivity\n1 2 2\n$end\n", 2, 1,
         1, 1, ""},
        {"bare.vlm", "$coord 1.0\n 0 0 0 c\n 0 0 1.2 o\n$end\n", 2, 0, 0, 0, ""},
        {"given.vlb", "$coord 1\n 0 0 0 C C.2 C_2\n 1.2 0 0 O O.2 O_2\n$connectivity\n1 2 2\n$end\n", 2, 1, 1,
         1, ""},
        {"bare.vlb", "$coord 1\n 0 0 0 C\n 1.2 0 0 O\n$end\n", 2, 0, 0, 0, ""},
        {"missing.vlm", nullptr, -1, 0, 0, 0, "Unable to open " + missing + " file.\n"},
        {"badline.vlm", "$coord 1.0\n 0 0 0 c\n 0 0 1.2 o\n$nmr spectrum\nO\n$end\n", 2, 0, 0, 0,
         "Input error on line:\n O"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.path(c.name);
        // A case without text writes no file, which gives the reader a name it cannot open.
        if (c.text) write_file(path, c.text);
        capture cap;
        // Installed after the capture has begun, so this routine is the one in force while the
        // file is read.
        set_message_routine(count_and_record);
        routine_calls = 0;
        model_read read = get_input(path.c_str(), {});
        if (c.atoms < 0) {
            EXPECT_EQ(read.get(), nullptr);
            // A read without a molecule is false when tested, and its flags and messages can still
            // be used.
            EXPECT_FALSE(read);
        } else {
            ASSERT_NE(read.get(), nullptr);
            EXPECT_EQ(read->nr_atoms, c.atoms);
        }
        EXPECT_EQ(read.bonds_given, c.bonds);
        EXPECT_EQ(read.sybyl_given, c.sybyl);
        EXPECT_EQ(read.uff_given, c.uff);
        if (c.said.empty()) {
            // An empty expectation is strict: the read must have said nothing at all.
            EXPECT_EQ(read.messages, "");
        } else {
            EXPECT_NE(read.messages.find(c.said), std::string::npos) << read.messages;
        }
        // The whole text is compared, so the copy may neither lose a message nor add one the
        // routine did not get. The next line does the same for the number of calls.
        EXPECT_EQ(read.messages, said());
        EXPECT_EQ(read.message_count, routine_calls);
    }
    // the build file's own reader carries the same
    capture cap;
    // given.vlb is still in the scratch directory from the loop above; missing.vlb was never
    // written.
    bmodel_read b = read_build_file(tmp.path("given.vlb").c_str());
    ASSERT_TRUE(b);
    EXPECT_EQ(b.bonds_given + b.sybyl_given + b.uff_given, 3);
    EXPECT_EQ(b.message_count, 0);
    b = read_build_file(tmp.path("missing.vlb").c_str());
    EXPECT_FALSE(b);
    EXPECT_EQ(b.messages, "Unable to open " + tmp.path("missing.vlb") + " file.\n");
    EXPECT_EQ(b.message_count, 1);
    // The first read said nothing, so all that was collected since this capture began belongs to
    // the second.
    EXPECT_EQ(said(), b.messages);
}
