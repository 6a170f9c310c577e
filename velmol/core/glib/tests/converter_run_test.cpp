// The windows' converter run on a real GLib main loop: the molecule comes
// from the converter's whole output once it has ended, and a converter that
// gives nothing usable ends in no molecule, never in a wait.
#include "velmol/core/glib/converter_run.h"

#include "velmol/core/launcher.h"
#include "velmol/core/records.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <utility>

using namespace velmol;

namespace {

const std::string data_dir = VEL_TESTDATA_DIR;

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
