// The converter run on a real GLib main loop: the molecule comes from the
// converter's whole output once it has ended, and a converter that gives
// nothing usable ends in no molecule, never in a wait. read_input, the
// read every caller uses, on real converters and failing ones.
#include "velmol/core/glib/converter_run.h"

#include "velmol/core/config.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"
#include "velmol/core/tests/core_test_util.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace velmol;
using namespace coretest;

namespace {

const std::string data_dir = VEL_TESTDATA_DIR;
const std::string logsift_bin = std::string(VEL_BINARY_DIR) + "/bin/logsift";

struct outcome {
    int calls = 0;
    model_read read;
};

void on_done(model_read read, void *data)
{
    outcome *o = static_cast<outcome *>(data);
    o->calls++;
    o->read = std::move(read);
}

gboolean set_flag(gpointer p)
{
    *static_cast<bool *>(p) = true;
    return FALSE;
}

// Runs the converter to its end. The safety limit only turns a hang into a
// failure, far above what a loaded machine needs.
outcome run(const std::string &command)
{
    outcome o;
    EXPECT_EQ(converter_run_start(command, "file.out", on_done, &o), 1);
    bool timed_out = false;
    guint t = g_timeout_add_seconds(300, set_flag, &timed_out);
    while (o.calls == 0 && !timed_out) g_main_context_iteration(nullptr, TRUE);
    EXPECT_FALSE(timed_out);
    if (!timed_out) g_source_remove(t);
    // nothing more comes after the one report
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(o.calls, 1);
    return o;
}

}  // namespace

TEST(ConverterRun, TheWholeOutputIsReadAsAStream)
{
    // printed in two pieces with a pause between: the read waits for the end
    std::string file = shell_quote((data_dir + "/jobs/example/example.vlm").c_str());
    outcome o = run("head -c 200 " + file + "; sleep 0.2; tail -c +201 " + file);
    ASSERT_NE(o.read.get(), nullptr);
    EXPECT_GT(o.read->nr_atoms, 0);
    EXPECT_EQ(o.read.message_count, 0) << o.read.messages;
}

TEST(ConverterRun, NoOutputOrNoMoleculeGivesNone)
{
    for (const char *command : {"true", "echo 'Usage: converter <file>'", "exec 1>&-; sleep 0.1"}) {
        SCOPED_TRACE(command);
        outcome o = run(command);
        EXPECT_EQ(o.read.get(), nullptr);
        EXPECT_EQ(o.read.bonds_given, 0);
        // why there is none reaches the caller with the read
        EXPECT_GE(o.read.message_count, 1);
        EXPECT_NE(o.read.messages.find("file.out"), std::string::npos) << o.read.messages;
    }
}

// Opening an engine output goes through the converter the configuration
// assigns to ".out", with a file name that needs quoting.
TEST(ReadInput, AnEngineOutputIsReadThroughItsConverter)
{
    configuration conf;
    capture quiet;
    scratch tmp;
    std::string dir = tmp.path("it's $(a) dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::string src = data_dir + "/jobs/example/example";
    for (const char *e : {".out", ".control", ".coord", ".basis", ".mos", ".log"})
        write_file(dir + "/example" + e, read_file(src + e));
    reset_config(conf);
    conf.converters = {{"out", logsift_bin, ""}};
    model_read read = read_input((dir + "/example.out").c_str(), conf.converters);
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->nr_atoms, 3);
    EXPECT_EQ(read->calc_data->nr_basis, 24);
    EXPECT_EQ(read.bonds_given, 0);  // the stream gave no bonds: they were detected
    EXPECT_EQ(read->nr_bonds, 2);
    // the suite's own formats are read as get_input reads them
    write_file(dir + "/m.vlb",
               "$coord 1\n 0 0 0 C C.3 C_3\n 1.5 0 0 O O.3 O_3\n$connectivity\n1 2 1\n$end\n");
    read = read_input((dir + "/m.vlb").c_str(), conf.converters);
    ASSERT_NE(read.get(), nullptr);
    EXPECT_EQ(read->nr_bonds, 1);
    EXPECT_EQ(read.bonds_given + read.sybyl_given + read.uff_given, 3);
    reset_config(conf);
}

// Converters are outside programs: one that lingers after "$end" is ended,
// one that writes nothing or cannot be run at all is a failure with a
// message (not an empty molecule), and the file name reaches them as one
// word.
TEST(ReadInput, ConvertersThatLingerOrFailDoNotHang)
{
    configuration conf;
    capture quiet;
    scratch tmp;
    std::string conv = tmp.path("conv"), seen = tmp.path("seen"), pidfile = tmp.path("pid");
    write_file(conv,
               "#!/bin/sh\n"
               "printf '%s\\n' \"$1\" > '" +
                   seen +
                   "'\n"
                   "case \"$2\" in\n"
                   "  -l) echo $$ > '" +
                   pidfile +
                   "'; printf '$coord\\n 0 0 0 c\\n$end\\n'; exec sleep 600;;\n"
                   "  -s) exit 3;;\n"
                   "  -u) echo 'usage: conv <job>.out'; exit 0;;\n"
                   "esac\n");
    ASSERT_EQ(chmod(conv.c_str(), 0700), 0);
    // an unquoted name would create the marker in the working directory
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tmp.dir.c_str()), 0);
    std::string mark = tmp.path("ran");
    std::string file = tmp.path("a $(touch ran) `touch ran` it's.xout");
    write_file(file, "x");
    struct ccase {
        const char *flag;
        int atoms;  // -1: no model
        const char *program;
        const char *message;  // of a refused file
    } cases[] = {{"-l", 1, nullptr, ""},
                 {"-s", -1, nullptr, "The converter gave no output for "},
                 {"-l", -1, "/nonexistent/conv", "The converter gave no output for "},
                 // a usage text is no molecule, not an empty one
                 {"-u", -1, nullptr, "The converter found no molecule in "}};
    for (const ccase &c : cases) {
        SCOPED_TRACE(std::string(c.flag) + (c.program ? c.program : ""));
        reset_config(conf);
        conf.converters = {{"xout", c.program ? c.program : conv, c.flag}};
        unlink(seen.c_str());
        capture cap;
        model *m = read_input(file.c_str(), conf.converters).release();
        if (c.atoms < 0) {
            EXPECT_EQ(m, nullptr);
            EXPECT_TRUE(cap.has(c.message + file)) << said();
        } else {
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->nr_atoms, c.atoms) << said();
        }
        destroy_model(m);
        if (!c.program) { EXPECT_EQ(read_file(seen), file + "\n"); }
        EXPECT_FALSE(exists(mark));
    }
    // the lingering converter itself was ended, not only a shell around it
    // (it is gone once the main loop has waited for it)
    int pid = std::atoi(read_file(pidfile).c_str());
    ASSERT_GT(pid, 0);
    bool timed_out = false;
    guint t = g_timeout_add_seconds(120, set_flag, &timed_out);
    while (kill(pid, 0) == 0 && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(t);
    bool gone = kill(pid, 0) != 0;
    EXPECT_TRUE(gone) << "converter " << pid << " left running";
    if (!gone) kill(pid, SIGKILL);
    // an entry without a command runs nothing (the shell would run the file)
    std::string script = tmp.path("job.xout");
    write_file(script, "#!/bin/sh\ntouch '" + mark + "'\n");
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    conf.converters[0].converter.clear();
    EXPECT_EQ(read_input(script.c_str(), conf.converters).get(), nullptr);
    EXPECT_FALSE(exists(mark));
    ASSERT_EQ(chdir(cwd), 0);
    reset_config(conf);
}
