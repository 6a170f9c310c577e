// A virtual machine spanning two workstations (tools/services/twohost.sh:
// velhosta and velhostb, each with its own address, name, /tmp and ssh
// server), driven from velhosta through velsubmit's node actions as a user
// would: Toggle adds velhostb through the ssh remote shell, Check shows both
// nodes, Launch spreads the parallel engine's tasks over both (PVM's own
// "ps -a" lists them on each host), and when velhostb dies mid-job Check
// reports it while velhosta still answers.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "util/tests/test_files.h"
#include "velsubmit/submit_commands.h"

namespace {

const std::string kSource = VEL_TESTDATA_DIR "/..";
const std::string kHosts = kSource + "/tools/services/twohost.sh";

// The two hosts' user, its home and its ssh keys are one for the machine:
// twohost.sh start takes their machine-wide lock, held while this test
// process lives (or until its stop); a test of another run that has them
// is waited for, with a message, and refused after a bound.
void hold_hosts_while_this_test_runs()
{
    setenv("VEL_LOCK_WATCH", std::to_string(getpid()).c_str(), 1);
}

struct two_hosts {
    std::string dir, work, conf, deck, hold, ctl;
    bool up = false;
    two_hosts()
    {
        // outside /tmp: each host has a /tmp of its own, the rest is shared
        char tmpl[] = "/var/tmp/vstwohostXXXXXX";
        dir = mkdtemp(tmpl);
        chmod(dir.c_str(), 0755);
        hold_hosts_while_this_test_runs();
        up = system(("timeout 700 '" + kHosts + "' start '" + dir + "'").c_str()) == 0;
        work = dir + "/work";
        std::string jobs = work + "/jobs dir";
        ctl = work + "/velsubmit_nodectl";
        std::string engine = work + "/vel_pvm.x";
        mkdir(work.c_str(), 0755);
        mkdir((work + "/scr").c_str(), 0755);
        mkdir(jobs.c_str(), 0755);
        conf = work + "/velsubmit.conf";
        // as README tells for a real second workstation: ssh as the remote shell
        vel_test::write_file(conf,
                             "$paths\nPVM: /usr/bin/pvm\nPVM_TMP: /tmp\nRSH: /usr/bin/ssh\nVEL_SCR: " + work +
                                 "/scr\nVEL: " + engine + "\n$end\n$nodes\nvelhosta velhostb\n$end\n");
        deck = jobs + "/h2o.inp";
        vel_test::write_file(deck,
                             "GEOM=VEL\no 0.0 0.0 0.1173\nh 0.0 0.7572 -0.4692\nh 0.0 -0.7572 -0.4692\n");
        hold = jobs + "/h2o.hold";
        vel_test::write_file(hold, "");
        int copied =
            system(("cp '" VEL_BINARY_DIR "/bin/velsubmit_nodectl' '" VEL_BINARY_DIR "/bin/vel_pvm.x' '" +
                    work + "/' && chmod -R a+rX '" + work +
                    "' && chown -R \"${VEL_TWOHOST_USER:-veltwohost}\" '" + work + "'")
                       .c_str());
        EXPECT_EQ(copied, 0);
    }
    ~two_hosts()
    {
        if (system(("timeout 120 '" + kHosts + "' stop '" + dir + "'").c_str()) != 0) ADD_FAILURE();
        if (system(("rm -rf '" + dir + "'").c_str()) != 0) ADD_FAILURE();
    }

    // cmd as the test user on velhosta, with the environment velsubmit's
    // user has there; bounded, so a hung console fails the test instead
    std::string on_a(const std::string &cmd)
    {
        return vel_test::command_output(
            "timeout 240 '" + kHosts + "' run a '" + dir +
            "' env PVM_ROOT=/usr/lib/pvm3 PVM_RSH=/usr/bin/ssh \"HOME=$(getent passwd "
            "\"${VEL_TWOHOST_USER:-veltwohost}\" | cut -d: -f6)\" " +
            cmd + " 2>&1");
    }
    // The node displays of one run of the actions, "node pvm job" each.
    std::string last_output;
    std::vector<std::string> act(const std::string &actions)
    {
        last_output = on_a("'" + ctl + "' '" + conf + "' '" + deck + "' " + actions);
        std::istringstream in(last_output);
        std::vector<std::string> shows;
        std::string l;
        while (std::getline(in, l))
            if (l.compare(0, 5, "show ") == 0) shows.push_back(l.substr(5));
        return shows;
    }
    // Hosts on which PVM's console lists a task of the engine, of the
    // default virtual machine or of the one vmid names.
    std::set<std::string> engine_task_hosts(std::string &listing, const std::string &vmid = "")
    {
        listing = on_a((vmid.empty() ? "" : "PVM_VMID=" + vmid + " ") + "sh -c 'echo ps -a | pvm'");
        std::set<std::string> hosts;
        std::istringstream in(listing);
        std::string l;
        while (std::getline(in, l)) {
            std::istringstream w(l);
            std::string host, word, last;
            if (!(w >> host)) continue;
            while (w >> word) last = word;
            const std::string engine = "/vel_pvm.x";
            if (last.size() > engine.size() &&
                last.compare(last.size() - engine.size(), engine.size(), engine) == 0)
                hosts.insert(host);
        }
        return hosts;
    }
};

bool has(const std::vector<std::string> &v, const std::string &s)
{
    for (const auto &x : v)
        if (x == s) return true;
    return false;
}

TEST(RealPvmTwoHosts, SpreadOverBothAndADeadHostReported)
{
    two_hosts h;
    ASSERT_TRUE(h.up) << "the two hosts did not start";

    // PVM on here, then the second host added through ssh
    std::vector<std::string> shows = h.act("check:0 toggle:0 check:1 toggle:1");
    ASSERT_FALSE(shows.empty()) << h.last_output;
    EXPECT_EQ(shows.back(), "1 1 0") << h.last_output;
    // Check of this host lists the virtual machine's other host with it
    shows = h.act("check:0");
    EXPECT_TRUE(has(shows, "0 1 0")) << h.last_output;
    EXPECT_TRUE(has(shows, "1 1 0")) << h.last_output;

    // 1 + 3 processes: the tasks go to both hosts; the hold file keeps them
    // running until the test has seen them, however loaded the machine
    h.act("check:0 launch:3");
    EXPECT_NE(h.last_output.find("VEL job h2o launched on 3 processors."), std::string::npos)
        << h.last_output;
    std::string listing;
    std::set<std::string> hosts;
    for (int i = 0; i < 120; i++) {
        hosts = h.engine_task_hosts(listing);
        if (hosts.size() == 2) break;
        sleep(1);
    }
    EXPECT_EQ(hosts, (std::set<std::string>{"velhosta", "velhostb"})) << listing;

    // each node shows PVM on with the engine running
    shows = h.act("check:0 check:1");
    EXPECT_TRUE(has(shows, "0 1 2")) << h.last_output;
    EXPECT_TRUE(has(shows, "1 1 2")) << h.last_output;

    // the second host dies mid-job: its Check fails and shows it unknown,
    // saying it does not answer, while this host, its daemon and the master
    // still answer
    ASSERT_EQ(system(("'" + kHosts + "' kill b '" + h.dir + "'").c_str()), 0);
    const std::string gone = "The node velhostb does not answer";
    shows = h.act("check:1");
    EXPECT_EQ(shows, std::vector<std::string>{"1 -1 0"}) << h.last_output;
    EXPECT_NE(h.last_output.find("result check:1 3 " + gone), std::string::npos) << h.last_output;
    shows = h.act("state:0");
    EXPECT_EQ(shows, std::vector<std::string>{"0 1 2"}) << h.last_output;
    // a refresh of the checked nodes, the row's button and the launch each
    // show it unreachable and say so; the button asks nothing of PVM, the
    // launch asks first
    shows = h.act("listed:1 state:1");
    EXPECT_EQ(shows, std::vector<std::string>{"1 -1 0"}) << h.last_output;
    EXPECT_NE(h.last_output.find("result state:1 0 " + gone), std::string::npos) << h.last_output;
    for (const char *button : {"toggle:1", "repair:1"}) {
        shows = h.act(button);
        EXPECT_EQ(shows, std::vector<std::string>{"1 -1 0"}) << h.last_output;
        EXPECT_NE(h.last_output.find(std::string("result ") + button + " 3 " + gone), std::string::npos)
            << h.last_output;
    }
    shows = h.act("listed:1 ask:3");
    EXPECT_EQ(shows, std::vector<std::string>{"1 -1 0"}) << h.last_output;
    EXPECT_NE(h.last_output.find("result ask:3 1 " + gone), std::string::npos) << h.last_output;
    EXPECT_NE(h.last_output.find("Launch anyway?"), std::string::npos) << h.last_output;

    // the master does not wait for its workers there for ever: once PVM has
    // given the host up, it ends with the engine's error line, its workers
    // here stopped (the hold file is still there)
    std::string console;
    auto engine_here = [&] { return h.on_a("ps -e -o comm=").find("vel_pvm.x") != std::string::npos; };
    for (int i = 0; i < 600; i++) {
        console = vel_test::read_file(h.deck.substr(0, h.deck.rfind('/')) + "/console-messages");
        if (console.find("** Error no. ") != std::string::npos && !engine_here()) break;
        sleep(1);
    }
    EXPECT_NE(console.find("vel_pvm.x: ** Error no. 2: "), std::string::npos) << console;
    EXPECT_NE(console.find("velhostb"), std::string::npos) << console;
    EXPECT_FALSE(engine_here());
    unlink(h.hold.c_str());
}

// A queue job's virtual machine across both hosts, as SGE.job starts one
// (PVM_VMID set, the other host added by its console, the engine run in the
// deck's directory), while the user's default PVM is off: Check shows
// neither host as trouble nor running a job of the default PVM, Launch Job
// on the same deck asks first, Repair of the second host and Reset leave
// that virtual machine and its engine running on both hosts, and the job
// ends with its own output.
TEST(RealPvmTwoHosts, AQueueJobsMachineOnBothHostsGoesOn)
{
    two_hosts h;
    ASSERT_TRUE(h.up) << "the two hosts did not start";
    const std::string vm = "velq7_t1";
    const std::string jobs = h.deck.substr(0, h.deck.rfind('/'));
    std::string said = h.on_a("env PVM_VMID=" + vm + " sh -c 'echo conf | pvm; echo add velhostb | pvm'");
    ASSERT_NE(said.find("1 successful"), std::string::npos) << said;
    said = h.on_a("env PVM_VMID=" + vm + " sh -c \"cd '" + jobs + "' && setsid '" + h.work +
                  "/vel_pvm.x' -np 3 h2o > queue-console 2>&1 < /dev/null &\"");
    std::string listing;
    std::set<std::string> hosts;
    for (int i = 0; i < 120; i++) {
        hosts = h.engine_task_hosts(listing, vm);
        if (hosts.size() == 2) break;
        sleep(1);
    }
    ASSERT_EQ(hosts, (std::set<std::string>{"velhosta", "velhostb"})) << listing;

    std::vector<std::string> shows = h.act("check:0 check:1");
    EXPECT_TRUE(has(shows, "0 0 0")) << h.last_output;
    EXPECT_TRUE(has(shows, "1 0 0")) << h.last_output;
    shows = h.act("listed:0 listed:1 ask:3");
    EXPECT_NE(h.last_output.find("result ask:3 1 A VEL job is already executing."), std::string::npos)
        << h.last_output;
    shows = h.act("listed:0 listed:1 repair:1");
    EXPECT_EQ(shows, (std::vector<std::string>{"0 0 0", "1 0 0"})) << h.last_output;
    shows = h.act("listed:0 listed:1 reset");
    EXPECT_EQ(shows, (std::vector<std::string>{"0 0 0", "1 0 0"})) << h.last_output;
    hosts = h.engine_task_hosts(listing, vm);
    EXPECT_EQ(hosts, (std::set<std::string>{"velhosta", "velhostb"})) << listing;

    // the job ends with its own output once the hold is gone
    unlink(h.hold.c_str());
    const std::string out = jobs + "/h2o.out";
    std::string text;
    auto engine_here = [&] { return h.on_a("ps -e -o comm=").find("vel_pvm.x") != std::string::npos; };
    for (int i = 0; i < 600; i++) {
        text = vel_test::read_file(out);
        if (text.find("Termination on ") != std::string::npos && !engine_here()) break;
        sleep(1);
    }
    EXPECT_NE(text.find("Termination on "), std::string::npos)
        << text << vel_test::read_file(jobs + "/queue-console");
    EXPECT_EQ(vel_test::read_file(jobs + "/queue-console").find("** Error"), std::string::npos)
        << vel_test::read_file(jobs + "/queue-console");
    h.on_a("env PVM_VMID=" + vm + " sh -c 'echo halt | pvm'");
}

// Each host hides /tmp behind a /tmp of its own. Started from a working
// directory there, with a python3 first on PATH that refuses a working
// directory it cannot reach (as a version manager's shim does), the hosts
// still start, and commands run on them from there.
TEST(RealPvmTwoHosts, StartFromAWorkingDirectoryTheHostsHide)
{
    hold_hosts_while_this_test_runs();
    char cwd_tmpl[] = "/tmp/vstwohostcwdXXXXXX";
    const std::string cwd = mkdtemp(cwd_tmpl);
    char dir_tmpl[] = "/var/tmp/vstwohostXXXXXX";
    const std::string dir = mkdtemp(dir_tmpl);
    chmod(dir.c_str(), 0755);
    // the shim outside /tmp, so that the hosts still find it on PATH
    const std::string shims = dir + "/shims";
    mkdir(shims.c_str(), 0755);
    vel_test::write_file(shims + "/python3",
                         "#!/bin/sh\n"
                         "cd \"$PWD\" 2>/dev/null || { echo \"python3: cannot change working directory to "
                         "'$PWD'\" >&2; exit 1; }\n"
                         "exec /usr/bin/python3 \"$@\"\n");
    chmod((shims + "/python3").c_str(), 0755);
    const std::string env = "cd '" + cwd + "' && PATH='" + shims + "':\"$PATH\" ";

    std::string out =
        vel_test::command_output(env + "timeout 700 '" + kHosts + "' start '" + dir + "' 2>&1; echo rc=$?");
    EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    // a login from one host to the other, and python3 (the shim) on a host
    out = vel_test::command_output(env + "timeout 120 '" + kHosts + "' run a '" + dir +
                                   "' sh -c 'ssh velhostb hostname; python3 -c \"print(6*7)\"' 2>&1");
    EXPECT_EQ(out, "velhostb\n42\n");

    EXPECT_EQ(system(("timeout 120 '" + kHosts + "' stop '" + dir + "'").c_str()), 0);
    EXPECT_EQ(system(("rm -rf '" + dir + "' '" + cwd + "'").c_str()), 0);
}

}  // namespace
