// Node control on the real PVM (Debian's console and daemon), run as an
// unprivileged user as a chemist would: Check shows it off, Toggle starts a
// daemon whose files exist, Toggle stops it and its files go, Repair and
// Reset leave nothing running. Each test's PVM is its own
// (tools/services/pvm_box.sh: a process namespace, PVM_TMP a directory of
// the test's), so it neither sees nor stops a PVM the user runs elsewhere or
// another test run's.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "util/tests/test_files.h"
#include "velsubmit/submit_commands.h"
#include "velsubmit/submit_config.h"

using namespace velsubmit;

namespace {

const std::string kSource = VEL_TESTDATA_DIR "/..";
const std::string kBox = kSource + "/tools/services/pvm_box.sh";

struct pvm_user_env {
    std::string user, uid, dir, pvm_tmp, scr, jobs, conf, deck, ctl, rsh, engine;
    pvm_user_env()
    {
        std::string ensure = kSource + "/tools/services/pvm_user.sh";
        user = vel_test::command_output("'" + ensure + "' ensure");
        while (!user.empty() && user.back() == '\n') user.pop_back();
        uid = vel_test::command_output("id -u '" + user + "'");
        while (!uid.empty() && uid.back() == '\n') uid.pop_back();
        char tmpl[] = "/tmp/vsrealpvmXXXXXX";
        dir = mkdtemp(tmpl);
        chmod(dir.c_str(), 0755);
        // configured values are single words: no blank here
        pvm_tmp = dir + "/pvmtmp";
        mkdir(pvm_tmp.c_str(), 0755);
        // The build tree may lie where the user cannot reach: copy what it runs.
        scr = dir + "/scr";
        mkdir(scr.c_str(), 0755);
        jobs = dir + "/jobs dir";
        mkdir(jobs.c_str(), 0755);
        ctl = dir + "/velsubmit_nodectl";
        rsh = dir + "/local_rsh";
        engine = dir + "/vel_pvm.x";
        int copied =
            system(("cp '" VEL_BINARY_DIR "/bin/velsubmit_nodectl' '" + ctl + "' && cp '" + kSource +
                    "/tools/services/local_rsh' '" + rsh + "' && cp '" VEL_BINARY_DIR "/bin/vel_pvm.x' '" +
                    engine + "' && chmod 755 '" + ctl + "' '" + rsh + "' '" + engine + "' && chown '" + user +
                    "' '" + pvm_tmp + "' '" + scr + "' '" + jobs + "'")
                       .c_str());
        EXPECT_EQ(copied, 0);
        conf = dir + "/velsubmit.conf";
        vel_test::write_file(conf, "$paths\nPVM: /usr/bin/pvm\nPVM_TMP: " + pvm_tmp + "\nRSH: " + rsh +
                                       "\nVEL_SCR: " + scr + "\nVEL: " + engine + "\n$end\n$nodes\n" +
                                       local_host_name() + "\n$end\n");
        deck = jobs + "/h2o.inp";
        vel_test::write_file(deck,
                             "GEOM=VEL\no 0.0 0.0 0.1173\nh 0.0 0.7572 -0.4692\nh 0.0 -0.7572 -0.4692\n");
        chmod(conf.c_str(), 0644);
        chmod(deck.c_str(), 0644);
        box = dir + "/box";
        EXPECT_EQ(system(("'" + kBox + "' start '" + box + "'").c_str()), 0);
    }
    ~pvm_user_env()
    {
        if (system(("'" + kBox + "' stop '" + box + "'").c_str()) != 0) ADD_FAILURE();
    }
    std::string box;
    // cmd in the test's own process namespace
    std::string in_box(const std::string &cmd) { return "'" + kBox + "' run '" + box + "' " + cmd; }

    // The node displays printed by one run of the actions, as "pvm job".
    std::string last_output;
    std::vector<std::string> act(const std::string &actions)
    {
        std::string cmd =
            in_box("runuser -u '" + user + "' -- env PVM_ROOT=/usr/lib/pvm3 'PVM_TMP=" + pvm_tmp +
                   "' 'PVM_RSH=" + rsh + "' 'VEL_SCR=" + scr + "' HOME=/home/" + user + " '" + ctl + "' '" +
                   conf + "' '" + deck + "' " + actions) +
            " 2>&1";
        last_output = vel_test::command_output(cmd);
        std::istringstream in(last_output);
        std::vector<std::string> shows;
        std::string l;
        while (std::getline(in, l))
            if (l.compare(0, 5, "show ") == 0) shows.push_back(l.substr(7));
        return shows;
    }
    int daemons()
    {
        return parse_leading_int(vel_test::command_output(in_box("ps -u " + uid + " -o stat=,comm=") +
                                                          " | grep -v '^Z' | grep -c pvmd"));
    }
    bool daemon_file() { return access((pvm_tmp + "/pvmd." + uid).c_str(), F_OK) == 0; }
};

TEST(RealPvm, CheckToggleRepairReset)
{
    pvm_user_env env;
    ASSERT_FALSE(env.user.empty());
    // Check: off; no daemon was started by looking
    EXPECT_EQ(env.act("check:0"), std::vector<std::string>{"0 0"});
    EXPECT_EQ(env.daemons(), 0);

    // Toggle on: the daemon runs and its file exists
    EXPECT_EQ(env.act("toggle:0"), std::vector<std::string>{"1 0"});
    EXPECT_EQ(env.daemons(), 1);
    EXPECT_TRUE(env.daemon_file());

    // Toggle off: both gone
    EXPECT_EQ(env.act("check:0 toggle:0"), (std::vector<std::string>{"1 0", "0 0"}));
    EXPECT_EQ(env.daemons(), 0);
    EXPECT_FALSE(env.daemon_file());

    // Repair of a running daemon, then Reset of another one
    EXPECT_EQ(env.act("toggle:0 check:0 repair:0"), (std::vector<std::string>{"1 0", "1 0", "0 0"}));
    EXPECT_EQ(env.daemons(), 0);
    EXPECT_EQ(env.act("toggle:0 check:0 reset"), (std::vector<std::string>{"1 0", "1 0", "0 0"}));
    EXPECT_EQ(env.daemons(), 0);
    EXPECT_FALSE(env.daemon_file());
}

// A PVM the same user runs outside the test, from a login with a PVM_TMP of
// its own: the test's Check does not count it, and the test's Toggle,
// Repair, Reset and end leave it running.
TEST(RealPvm, AUsersOwnPvmIsNeitherSeenNorStopped)
{
    pvm_user_env env;
    ASSERT_FALSE(env.user.empty());
    std::string own_tmp = env.dir + "/own";
    mkdir(own_tmp.c_str(), 0755);
    ASSERT_EQ(system(("chown '" + env.user + "' '" + own_tmp + "'").c_str()), 0);
    std::string login = "runuser -u '" + env.user + "' -- env PVM_ROOT=/usr/lib/pvm3 'PVM_TMP=" + own_tmp +
                        "' HOME=/home/" + env.user + " sh -c 'echo conf | /usr/bin/pvm' >/dev/null 2>&1";
    ASSERT_EQ(system(login.c_str()), 0);
    // the daemon of that login: the one whose environment names its PVM_TMP
    int own =
        parse_leading_int(vel_test::command_output("for p in $(ps -u " + env.uid +
                                                   " -o pid=,comm= | awk '$2 == \"pvmd\" {print $1}'); do "
                                                   "tr '\\0' '\\n' < /proc/$p/environ | grep -qx 'PVM_TMP=" +
                                                   own_tmp + "' && echo $p; done"));
    ASSERT_GT(own, 0);
    auto own_daemon = [&] {
        std::string comm = vel_test::read_file("/proc/" + std::to_string(own) + "/comm");
        return comm == "pvmd\n" && access((own_tmp + "/pvmd." + env.uid).c_str(), F_OK) == 0;
    };
    ASSERT_TRUE(own_daemon());

    EXPECT_EQ(env.act("check:0"), std::vector<std::string>{"0 0"}) << env.last_output;
    EXPECT_EQ(env.act("toggle:0 check:0 repair:0"), (std::vector<std::string>{"1 0", "1 0", "0 0"}))
        << env.last_output;
    EXPECT_EQ(env.act("toggle:0 check:0 reset"), (std::vector<std::string>{"1 0", "1 0", "0 0"}))
        << env.last_output;
    EXPECT_TRUE(own_daemon());
    {
        pvm_user_env another;  // a second test's PVM, begun and ended
        EXPECT_EQ(another.act("toggle:0"), std::vector<std::string>{"1 0"}) << another.last_output;
    }
    EXPECT_TRUE(own_daemon());

    std::string halt = login;
    halt.replace(halt.find("echo conf"), 9, "echo halt");
    EXPECT_NE(system(halt.c_str()), -1);
}

bool exists(const std::string &p)
{
    return access(p.c_str(), F_OK) == 0;
}

// A background job as a chemist runs it: PVM on, the deck in a directory
// with a blank launched on 2 + 1 processes, the node showing the running
// job, the finish watch ending when the engine has, and Tidy removing the
// job's files but its deck, output and log.
TEST(RealPvm, BackgroundJobLaunchWatchTidy)
{
    pvm_user_env env;
    std::vector<std::string> shows = env.act("check:0 toggle:0 launch:2 state:0 watch");
    ASSERT_GE(shows.size(), 4u) << env.last_output;
    EXPECT_EQ(shows[1], "1 0");
    EXPECT_EQ(shows[2], "1 2") << env.last_output;  // engine running
    // the watch's last refresh: output and the workers' scratch files
    EXPECT_EQ(shows.back(), "1 4") << env.last_output;
    EXPECT_NE(env.last_output.find("watch ended"), std::string::npos);
    EXPECT_NE(env.last_output.find("VEL job h2o launched on 2 processors."), std::string::npos);
    std::string out = vel_test::read_file(env.jobs + "/h2o.out");
    EXPECT_NE(out.find("on 3 processes"), std::string::npos)
        << out << vel_test::read_file(env.jobs + "/console-messages");
    EXPECT_NE(out.find("\nTermination on "), std::string::npos) << out;
    EXPECT_TRUE(exists(env.jobs + "/console-messages"));
    EXPECT_TRUE(exists(env.scr + "/h2o.master"));

    shows = env.act("check:0 tidy toggle:0");
    ASSERT_GE(shows.size(), 3u) << env.last_output;
    EXPECT_EQ(shows[1], "1 3");  // after Tidy: only the outputs are left
    for (const char *ext : {"control", "coord", "mos"}) EXPECT_FALSE(exists(env.jobs + "/h2o." + ext)) << ext;
    EXPECT_FALSE(exists(env.scr + "/h2o.master"));
    for (const char *ext : {"inp", "out", "log"}) EXPECT_TRUE(exists(env.jobs + "/h2o." + ext)) << ext;
    EXPECT_EQ(env.daemons(), 0);
}

}  // namespace
