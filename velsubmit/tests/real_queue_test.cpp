// A batch job on the real Grid Engine (started for this test by
// tools/services/gridengine.sh): the script filled from a template that uses
// every placeholder, accepted by qsub, followed through qstat -f from queued
// to running to gone, with its output files beside the deck. Two jobs of one
// user from the shipped SGE.job, each on a virtual machine of its own, next
// to a PVM the user runs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "util/tests/test_files.h"
#include "velsubmit/node_control.h"

using namespace velsubmit;

namespace {

TEST(RealQueue, SubmitAndFollowAJob)
{
    char tmpl[] = "/tmp/vsqueue XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::string dir = root + "/jobs dir";
    mkdir(dir.c_str(), 0755);
    std::string deck = dir + "/h2o.inp";
    vel_test::write_file(deck, "deck\n");

    submit_state s;
    s.local_host = local_host_name();
    s.deck = deck;
    s.cfg.queue_sub_cmd = "/usr/bin/qsub";
    s.cfg.queue_stat_cmd = "/usr/bin/qstat -f";
    s.timeout_ms = 30000;

    std::string script, err;
    ASSERT_TRUE(fill_template(VEL_TESTDATA_DIR "/velsubmit/sge_every_placeholder.job", "h2o_queued_job", 2,
                              deck, script, err));
    EXPECT_EQ(script,
              "#!/bin/sh\n"
              "#$ -N h2o_queued_job\n"
              "#$ -cwd\n"
              "#$ -S /bin/sh\n"
              "# slaves 2 total 3\n"
              "cd '" +
                  dir +
                  "' || exit 1\n"
                  "sleep 3\n"
                  "echo \"h2o_queued_job 2 3\" > 'h2o'.ran\n");

    // The job is held running until the test has seen it so (a file it waits
    // for, at most 600 s): on a loaded machine it could otherwise pass through
    // its states between two looks.
    std::string held = script;
    size_t at = held.find("sleep 3\n");
    ASSERT_NE(at, std::string::npos);
    held.replace(at, 8, "for i in $(seq 6000); do [ -e release ] && break; sleep 0.1; done\n");

    // velsubmit runs where the deck is, so the queue's output lands there
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    act_result r = submit_job(s, "SGE", held, "h2o_queued_job", 2, 4711, true);
    ASSERT_EQ(r.status, ACT_DONE) << r.text;
    // the script's name begins <dir>/SGE.h2o.4711. (it may carry a part of its own)
    const std::string head = "VEL job h2o queued for execution on 2 processors.\n(script: ";
    ASSERT_EQ(r.text.compare(0, head.size(), head), 0) << r.text;
    std::string written = r.text.substr(head.size(), r.text.size() - head.size() - 1);
    const std::string begins = dir + "/SGE.h2o.4711.";
    EXPECT_EQ(written.compare(0, begins.size(), begins), 0) << written;
    EXPECT_EQ(vel_test::read_file(written), held);

    // the watch: listed (qw, t or already r), running, then, released, gone;
    // every state is waited for with a generous limit only
    bool running = false, queued_seen = false, gone = false;
    for (int i = 0; i < 3000 && !running; i++) {
        running = job_running_in(check_queue(s), "h2o_queued_job");
        if (!running) usleep(100000);
    }
    EXPECT_TRUE(running);
    // the queue holds a job while it runs
    queued_seen = queued_jobs(s) == 1;
    EXPECT_TRUE(queued_seen);
    vel_test::write_file(dir + "/release", "");
    for (int i = 0; i < 3000 && !gone; i++) {
        gone = check_queue(s).find("h2o_queue") == std::string::npos;
        if (!gone) usleep(100000);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(queued_jobs(s), 0);
    EXPECT_EQ(vel_test::read_file(dir + "/h2o.ran"), "h2o_queued_job 2 3\n");
    bool out_file = false;
    for (int id = 1; id < 10000 && !out_file; id++)
        out_file = access((dir + "/h2o_queued_job.o" + std::to_string(id)).c_str(), F_OK) == 0;
    EXPECT_TRUE(out_file);
    ASSERT_EQ(chdir(old_cwd), 0);
}

// A submit command that fails is reported, and no watch would start.
TEST(RealQueue, RefusedSubmissionIsReported)
{
    char tmpl[] = "/tmp/vsqueueXXXXXX";
    std::string dir = mkdtemp(tmpl);
    submit_state s;
    s.deck = dir + "/h2o.inp";
    vel_test::write_file(s.deck, "deck\n");
    s.cfg.queue_sub_cmd = "/usr/bin/qsub";
    s.cfg.queue_stat_cmd = "/usr/bin/qstat -f";
    // a queue that does not exist
    act_result r = submit_job(s, "SGE", "#!/bin/sh\n#$ -q no_such_queue\ntrue\n", "h2o", 2, 1, true);
    EXPECT_EQ(r.status, ACT_FAILED);
    EXPECT_NE(r.text.find("did not accept"), std::string::npos) << r.text;
    EXPECT_EQ(submit_job(s, "SGE", "x", "bad name", 2, 1, true).status, ACT_REFUSED);
}

const std::string kSource = VEL_TESTDATA_DIR "/..";

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Waits for done() with a generous safety limit only (seconds), looking
// every 200 ms.
template <class F>
bool wait_for(F done, int seconds)
{
    for (int i = 0; i < seconds * 5; i++) {
        if (done()) return true;
        usleep(200000);
    }
    return done();
}

// The user's PVM daemons that run on the machine itself (not in a pid
// namespace of a test of its own), belong to no virtual machine named by
// PVM_VMID and keep their files in /tmp: the PVM a user starts from a login
// (another run's real-PVM test starts one with a PVM_TMP of its own).
std::set<int> default_daemons(const std::string &uid)
{
    std::set<int> pids;
    std::string self_ns = trimmed(vel_test::command_output("readlink /proc/self/ns/pid"));
    std::string list = vel_test::command_output("ps -u '" + uid + "' -o pid=,stat=,comm=");
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        int pid = 0;
        char stat[16] = "", comm[64] = "";
        if (sscanf(line.c_str(), "%d %15s %63s", &pid, stat, comm) != 3) continue;
        if (stat[0] == 'Z' || std::string(comm) != "pvmd") continue;
        std::string p = "/proc/" + std::to_string(pid);
        if (trimmed(vel_test::command_output("readlink " + p + "/ns/pid")) != self_ns) continue;
        std::string env = vel_test::command_output("tr '\\0' '\\n' < " + p + "/environ");
        if (has("\n" + env, "\nPVM_VMID=") || has("\n" + env, "\nPVM_TMP=")) continue;
        pids.insert(pid);
    }
    return pids;
}

bool alive(int pid)
{
    return trimmed(vel_test::read_file("/proc/" + std::to_string(pid) + "/comm")) == "pvmd";
}

// The job's own message directories beside the deck: <deck>.messages.<id>.*
std::vector<std::string> message_dirs(const std::string &dir, const std::string &stem)
{
    std::vector<std::string> found;
    DIR *d = opendir(dir.c_str());
    if (!d) return found;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.compare(0, stem.size() + 10, stem + ".messages.") == 0) found.push_back(dir + "/" + n);
    }
    closedir(d);
    return found;
}

// The real-PVM tests' user with a tree of its own: the installed programs
// the jobs run (the engine's stand-in, the one-host remote shell and the
// node actions' driver) and a job directory the user owns.
struct queue_user {
    std::string user, uid, home, root, tree, dir;
    explicit queue_user(const char *tag)
    {
        user = trimmed(vel_test::command_output("'" + kSource + "/tools/services/pvm_user.sh' ensure"));
        uid = trimmed(vel_test::command_output("id -u '" + user + "'"));
        home = trimmed(vel_test::command_output("getent passwd '" + user + "' | cut -d: -f6"));
        std::string tmpl = std::string("/tmp/") + tag + "XXXXXX";
        root = mkdtemp(&tmpl[0]);
        chmod(root.c_str(), 0755);
        tree = root + "/VEL", dir = root + "/jobs";
        EXPECT_EQ(system(("mkdir -p '" + tree + "/bin' '" + dir +
                          "' && cp '" VEL_BINARY_DIR "/bin/vel_pvm.x' '" VEL_BINARY_DIR
                          "/bin/velsubmit_nodectl' '" +
                          kSource + "/tools/services/local_rsh' '" + tree + "/bin/' && chmod -R a+rX '" +
                          root + "' && chown '" + user + "' '" + dir + "'")
                             .c_str()),
                  0);
    }
    ~queue_user() { EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0); }
    std::string as_user(const std::string &cmd) const
    {
        return vel_test::command_output(
            "runuser -u '" + user + "' -- env PVM_ROOT=/usr/lib/pvm3 'HOME=" + home + "' 'VEL_ROOT=" + tree +
            "' sh -c \"cd '" + dir + "' && " + cmd + "\" 2>&1");
    }
    // The user's own PVM, as a login starts it: its daemon's pid, or 0. A
    // PVM of this test user left from an earlier run is halted first.
    int start_own_pvm() const
    {
        if (!default_daemons(uid).empty()) as_user("echo halt | /usr/bin/pvm");
        if (!wait_for([&] { return default_daemons(uid).empty(); }, 60)) return 0;
        // A daemon that was killed leaves its address file behind, and pvmd
        // then refuses to start ("pvmd already running"): none of this
        // user's runs, so the file is stale.
        unlink(("/tmp/pvmd." + uid).c_str());
        std::string started = as_user("echo conf | /usr/bin/pvm");
        std::set<int> own = default_daemons(uid);
        EXPECT_EQ(own.size(), 1u) << started;
        return own.size() == 1 ? *own.begin() : 0;
    }
};

// Two queue jobs of one user from the shipped SGE.job, running at once in
// one directory while the user's own PVM runs: the second one's end stops
// neither the first job nor the user's PVM, the first one's end does not
// stop the user's PVM, each job wrote its messages where nobody else does,
// and links planted under the old message names were not followed.
TEST(RealQueue, TwoJobsOfOneUserEachOnAVirtualMachineOfItsOwn)
{
    queue_user q("vsqpvm");
    ASSERT_FALSE(q.user.empty());
    const std::string &uid = q.uid, &root = q.root, &dir = q.dir;
    auto as_user = [&](const std::string &cmd) { return q.as_user(cmd); };
    int own_pid = q.start_own_pvm();
    ASSERT_GT(own_pid, 0);
    std::set<int> own = {own_pid};

    // links planted under the names the job's messages once had
    vel_test::write_file(root + "/victim", "keep\n");
    ASSERT_EQ(symlink((root + "/victim").c_str(), (dir + "/console-messages").c_str()), 0);
    ASSERT_EQ(symlink((root + "/victim").c_str(), (dir + "/pvm-messages").c_str()), 0);

    const char *jobs[] = {"first", "second"};
    for (const char *job : jobs) {
        std::string deck = dir + "/" + job + ".inp";
        // a deck the engine runs: water's atoms
        vel_test::write_file(deck,
                             "GEOM=VEL\no 0.0 0.0 0.1173\nh 0.0 0.7572 -0.4692\nh 0.0 -0.7572 -0.4692\n");
        vel_test::write_file(dir + "/" + job + ".hold", "");
        std::string script, err;
        ASSERT_TRUE(
            fill_template(kSource + "/velmol/data/SGE.job", std::string("vel_") + job, 2, deck, script, err))
            << err;
        std::string file = dir + "/SGE." + job + ".job";
        vel_test::write_file(file, script);
        chmod(file.c_str(), 0644);
        std::string said = as_user("/usr/bin/qsub '" + file + "'");
        ASSERT_TRUE(has(said, "has been submitted")) << said;
    }
    // both engines run with their workers, each under its own job
    auto procs = [&] {
        return vel_test::command_output("ps -u '" + uid + "' -o stat=,args= | grep -v '^Z'");
    };
    auto engine_runs = [&](const std::string &job) {
        std::string p = procs();
        return has(p, "vel_pvm.x -np 3 " + job) && has(p, "--worker " + job);
    };
    auto listed = [&](const std::string &job) { return has(as_user("/usr/bin/qstat"), "vel_" + job); };
    EXPECT_TRUE(wait_for([&] { return engine_runs("first") && engine_runs("second"); }, 600))
        << procs() << as_user("/usr/bin/qstat");

    // the second job ends: the first one and the user's PVM go on
    unlink((dir + "/second.hold").c_str());
    EXPECT_TRUE(wait_for([&] { return !listed("second"); }, 600)) << as_user("/usr/bin/qstat");
    EXPECT_TRUE(engine_runs("first")) << procs();
    EXPECT_TRUE(listed("first"));
    EXPECT_TRUE(alive(own_pid)) << procs();

    // then the first: the user's PVM still runs
    unlink((dir + "/first.hold").c_str());
    EXPECT_TRUE(wait_for([&] { return !listed("first"); }, 600)) << as_user("/usr/bin/qstat");
    EXPECT_TRUE(alive(own_pid)) << procs();
    EXPECT_EQ(default_daemons(uid), own);

    std::set<std::string> vmids;
    for (const char *job : jobs) {
        std::string out = vel_test::read_file(dir + "/" + job + ".out");
        std::vector<std::string> msgs = message_dirs(dir, job);
        ASSERT_EQ(msgs.size(), 1u) << job;
        std::string console = vel_test::read_file(msgs[0] + "/console-messages");
        std::string pvm = vel_test::read_file(msgs[0] + "/pvm-messages");
        EXPECT_TRUE(has(out, "on 3 processes")) << job << ": " << out << console << pvm;
        EXPECT_TRUE(has(out, "Termination")) << job << ": " << out;
        EXPECT_TRUE(has(console, std::string("vel_pvm.x: ") + job + " done")) << console;
        // the job started its virtual machine, it joined none (the console
        // of the closing halt joins the job's own, as it should)
        EXPECT_FALSE(has(pvm.substr(0, pvm.find("pvmd still running.")), "already running")) << pvm;
        ASSERT_EQ(pvm.compare(0, 9, "PVM_VMID="), 0) << pvm;
        std::string vmid = pvm.substr(9, pvm.find('\n') - 9);
        vmids.insert(vmid);
        // and halted it: its daemon file goes with its daemon
        EXPECT_TRUE(
            wait_for([&] { return access(("/tmp/pvmd." + uid + "." + vmid).c_str(), F_OK) != 0; }, 60))
            << vmid;
    }
    EXPECT_EQ(vmids.size(), 2u);
    EXPECT_EQ(vel_test::read_file(root + "/victim"), "keep\n");

    as_user("echo halt | /usr/bin/pvm");
    EXPECT_TRUE(wait_for([&] { return !alive(own_pid); }, 60));
}

// While a queue job of the user runs on its own virtual machine, the user
// presses Check, Repair and Reset in velsubmit (its node actions, run as the
// user): they see the user's default PVM only, its daemon is what Repair
// stops, the job's daemon and engine go on, and the job ends with exit 0.
TEST(RealQueue, CheckRepairResetLeaveAQueueJobsVirtualMachineAlone)
{
    queue_user q("vsqnodes");
    ASSERT_FALSE(q.user.empty());
    const std::string &uid = q.uid, &root = q.root, &dir = q.dir, &tree = q.tree;
    std::string scr = root + "/scr";
    ASSERT_EQ(system(("mkdir '" + scr + "' && chown '" + q.user + "' '" + scr + "'").c_str()), 0);
    auto as_user = [&](const std::string &cmd) {
        return q.as_user("PVM_RSH='" + tree + "/bin/local_rsh' " + cmd);
    };
    // velsubmit's configuration as installed: the default PVM's files in /tmp
    std::string conf = root + "/velsubmit.conf";
    vel_test::write_file(conf, "$paths\nPVM: /usr/bin/pvm\nPVM_TMP: /tmp\nRSH: " + tree +
                                   "/bin/local_rsh\nVEL_SCR: " + scr + "\nVEL: " + tree +
                                   "/bin/vel_pvm.x\n$end\n$nodes\n" + local_host_name() + "\n$end\n");
    chmod(conf.c_str(), 0644);
    int own_pid = q.start_own_pvm();
    ASSERT_GT(own_pid, 0);

    // the queue job, held running until the presses are done
    std::string deck = dir + "/job.inp";
    vel_test::write_file(deck, "GEOM=VEL\no 0.0 0.0 0.1173\nh 0.0 0.7572 -0.4692\nh 0.0 -0.7572 -0.4692\n");
    vel_test::write_file(dir + "/job.hold", "");
    std::string script, err;
    ASSERT_TRUE(fill_template(kSource + "/velmol/data/SGE.job", "vel_nodes", 2, deck, script, err)) << err;
    std::string file = dir + "/SGE.job.job";
    vel_test::write_file(file, script);
    chmod(file.c_str(), 0644);
    std::string said = as_user("/usr/bin/qsub '" + file + "'");
    ASSERT_TRUE(has(said, "has been submitted")) << said;
    std::string id = said.substr(said.find("Your job ") + 9);
    id = id.substr(0, id.find(' '));
    auto procs = [&] {
        return vel_test::command_output("ps -u '" + uid + "' -o stat=,args= | grep -v '^Z'");
    };
    auto engine_runs = [&] {
        std::string p = procs();
        return has(p, "vel_pvm.x -np 3 job") && has(p, "--worker job");
    };
    ASSERT_TRUE(wait_for(engine_runs, 600)) << procs() << as_user("/usr/bin/qstat");
    std::vector<std::string> msgs = message_dirs(dir, "job");
    ASSERT_EQ(msgs.size(), 1u);
    std::string pvm = vel_test::read_file(msgs[0] + "/pvm-messages");
    ASSERT_EQ(pvm.compare(0, 9, "PVM_VMID="), 0) << pvm;
    std::string vm_file = "/tmp/pvmd." + uid + "." + pvm.substr(9, pvm.find('\n') - 9);
    ASSERT_EQ(access(vm_file.c_str(), F_OK), 0) << vm_file;

    // Check: the user's PVM on, no trouble, no job of its own; Repair stops
    // the user's daemon; Reset finds nothing more to stop
    std::string ctl =
        as_user("'" + tree + "/bin/velsubmit_nodectl' '" + conf + "' '" + deck + "' check:0 repair:0 reset");
    EXPECT_TRUE(has(ctl, "show 0 1 0\nresult check:0 0 \n")) << ctl;
    EXPECT_TRUE(has(ctl, "show 0 0 0\nresult repair:0 0 \n")) << ctl;
    EXPECT_TRUE(has(ctl, "show 0 0 0\nresult reset 0 \n")) << ctl;
    EXPECT_TRUE(wait_for([&] { return !alive(own_pid); }, 60)) << procs();
    EXPECT_TRUE(engine_runs()) << procs();
    EXPECT_EQ(access(vm_file.c_str(), F_OK), 0) << vm_file;

    // the job goes on to its end, with exit status 0
    unlink((dir + "/job.hold").c_str());
    EXPECT_TRUE(wait_for([&] { return !has(as_user("/usr/bin/qstat"), "vel_nodes"); }, 600));
    std::string account;
    EXPECT_TRUE(wait_for(
        [&] {
            account = vel_test::command_output("/usr/bin/qacct -j " + id + " 2>&1");
            return has(account, "exit_status");
        },
        120))
        << account;
    EXPECT_TRUE(has(account, "\nexit_status  0")) << account;
    EXPECT_TRUE(has(vel_test::read_file(dir + "/job.out"), "Termination"))
        << vel_test::read_file(dir + "/job.out");
    EXPECT_TRUE(has(vel_test::read_file(msgs[0] + "/console-messages"), "vel_pvm.x: job done"))
        << vel_test::read_file(msgs[0] + "/console-messages");

    if (!default_daemons(uid).empty()) as_user("echo halt | /usr/bin/pvm");
}

}  // namespace
