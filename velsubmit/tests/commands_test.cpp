// velsubmit's shell commands and the readers of their output: state codes,
// PVM order and process spreading, queue status lines (also under a
// comma-decimal locale), template filling, and hostile deck names run
// through the real shell against logging stand-ins.
#include "velsubmit/submit_commands.h"

#include <fcntl.h>
#include <iconv.h>

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "util/tests/test_files.h"
#include "velmol/core/launcher.h"
#include "util/tests/test_users.h"
#include "velsubmit/node_control.h"

using namespace velsubmit;

namespace {

const std::string kStandins = VEL_TESTDATA_DIR "/velsubmit/standins";

std::string temp_dir(const char *tag)
{
    std::string t = std::string("/tmp/vs") + tag + "XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    return mkdtemp(buf.data());
}

TEST(SubmitCommands, DeckNames)
{
    struct {
        const char *deck, *dir, *job, *dir_or_dot;
    } cases[] = {
        {"/home/user/jobs/h2o.inp", "/home/user/jobs", "h2o", "/home/user/jobs"},
        {"h2o.inp", "", "h2o", "."},
        {"h2o.input.inp", "", "h2o.input", "."},  // only a final .inp goes
        {"jobs/h2o.inp.bak", "jobs", "h2o.inp.bak", "jobs"},
        {"/h2o.inp", "/", "h2o", "/"},
        {"deck", "", "deck", "."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(deck_dir(c.deck), c.dir) << c.deck;
        EXPECT_EQ(job_name_of(c.deck), c.job) << c.deck;
        EXPECT_EQ(job_dir_or_dot(c.deck), c.dir_or_dot) << c.deck;
    }
}

TEST(SubmitCommands, ReadingCommandOutput)
{
    EXPECT_EQ(parse_ping_received("1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"), 1);
    EXPECT_EQ(parse_ping_received("1 packets transmitted, 0 received, 100% packet loss\n"), 0);
    EXPECT_EQ(parse_ping_received(""), 0);  // unknown host: no summary line
    EXPECT_EQ(parse_leading_int("  3\n"), 3);
    EXPECT_EQ(parse_leading_int("x3"), 0);

    struct {
        int b, c, state;
    } pvm[] = {{0, 0, PVM_OFF},     {1, 1, PVM_ON},      {2, 0, PVM_TROUBLE},
               {2, 1, PVM_TROUBLE}, {1, 0, PVM_TROUBLE}, {0, 1, PVM_TROUBLE}};
    for (const auto &p : pvm) EXPECT_EQ(pvm_state_of(p.b, p.c), p.state) << p.b << " " << p.c;
}

TEST(SubmitCommands, JobStateAndTooltips)
{
    std::string tip;
    EXPECT_EQ(job_state_of(true, "", "/scr/h2o.mos\n", true, "h2o.inp\nh2o.out\n", tip), JOB_OUTPUT_SCRATCH);
    EXPECT_EQ(tip, "/scr/h2o.mos\n-----------------\nh2o.inp\nh2o.out\n");
    EXPECT_EQ(job_state_of(true, "", "", true, "h2o.out\n", tip), JOB_OUTPUT);
    EXPECT_EQ(tip, "h2o.out\n");
    EXPECT_EQ(job_state_of(true, "", "/scr/h2o.mos\n", false, "", tip), JOB_SCRATCH);
    EXPECT_EQ(job_state_of(true, " 77 ? 00:00:01 vel_pvm.x\n", "/scr/h2o.mos\n", true, "x", tip),
              JOB_RUNNING);
    EXPECT_EQ(tip, " 77 ? 00:00:01 vel_pvm.x\n");
    // another node is never 3 or 4
    EXPECT_EQ(job_state_of(false, "", "/scr/h2o.mos\n", true, "h2o.out\n", tip), JOB_SCRATCH);
    EXPECT_EQ(job_state_of(false, "", "", true, "h2o.out\n", tip), JOB_NOTHING);
}

TEST(SubmitCommands, PvmOrderAndSpreading)
{
    std::vector<std::string> nodes{"alpha=2", "beta", "gamma=4", "beta"};
    std::string conf =
        "pvm> conf\n"
        "conf\n"
        "3 hosts, 1 data format\n"
        "                    HOST     DTID     ARCH   SPEED       DSIG\n"
        "                   gamma    40000  LINUX64    1000 0x00408c41\n"
        "                 unknown    80000  LINUX64    1000 0x00408c41\n"
        "                    beta    c0000  LINUX64    1000 0x00408c41\n"
        "\n";
    // the filter of the command leaves the host lines; what is left over is skipped
    std::string filtered;
    std::istringstream in(conf);
    std::string l;
    while (std::getline(in, l))
        if (l.compare(0, 3, "pvm") != 0 && l.find("HOST") == std::string::npos) filtered += l + "\n";
    EXPECT_EQ(parse_pvm_order(filtered, nodes), (std::vector<int>{2, 1}));

    // n shown plus the master, dealt in PVM order
    EXPECT_EQ(spread_processes(2, {0, 2}, 3), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(spread_processes(4, {1}, 3), (std::vector<int>{0, 5, 0}));
    EXPECT_EQ(spread_processes(4, {}, 2), (std::vector<int>{0, 0}));
    for (int n = 1; n <= 40; n += 3) {
        std::vector<int> s = spread_processes(n, {3, 0, 1}, 4);
        int k = 3;
        // closed form: (n+1) div k each, the first (n+1) mod k nodes one more
        EXPECT_EQ(s[3], (n + 1) / k + ((n + 1) % k > 0));
        EXPECT_EQ(s[0], (n + 1) / k + ((n + 1) % k > 1));
        EXPECT_EQ(s[1], (n + 1) / k);
        EXPECT_EQ(s[2], 0);
    }
}

TEST(SubmitCommands, QueueStatusLines)
{
    status_line st;
    // the Part's eight fields
    ASSERT_TRUE(
        parse_status_line("   17 0.55500 h2o        user         r     12/15/2026 10:11:12     3", st));
    EXPECT_EQ(st.job_id, 17);
    EXPECT_DOUBLE_EQ(st.priority, 0.555);
    EXPECT_EQ(st.name, "h2o");
    EXPECT_EQ(st.state, "r");
    EXPECT_EQ(st.slots, 3);
    // Grid Engine's plain qstat puts the queue before the slots: no job line
    EXPECT_FALSE(parse_status_line("    1 0.55500 h2o  root  r  12/15/2026 10:11:12 all.q@host  1", st));
    // its qstat -f lists a running job under its queue in eight fields
    EXPECT_TRUE(
        parse_status_line("      1 0.55500 h2o        root         r     12/15/2026 10:11:12     1", st));
    for (const char *bad :
         {"queuename qtype resv/used/tot. load_avg arch states", "all.q@node1 BIP 0/1/8 0.01 lx-amd64",
          "-------------------------------------------------------------------------",
          "1 0,555 h2o user r 12/15/2026 10:11:12 1", "1x 0.5 h2o user r d t 1", "1 0.5 h2o user r d t 1.5",
          "1 0.5 h2o user r d t", ""})
        EXPECT_FALSE(parse_status_line(bad, st)) << bad;
    EXPECT_FALSE(parse_status_line("1 0.5 " + std::string(301, 'n') + " u r d t 1", st));

    std::string status =
        "job-ID  prior   name       user   state submit/start at     queue  slots ja-task-ID\n"
        "----------------------------------------------------------------------------\n"
        "     4 0.55500 other      user   r     12/15/2026 10:11:12     1\n"
        "     5 0.55500 h2o        user   qw    12/15/2026 10:11:12     1\n";
    EXPECT_FALSE(job_running_in(status, "h2o"));
    EXPECT_TRUE(job_running_in(status + "     5 0.55500 h2o  user Rr 12/15/2026 10:11:12 1\n", "h2o"));
    EXPECT_FALSE(job_running_in(status + "     5 0.55500 h2o  user R 12/15/2026 10:11:12 1\n", "h2o"));
    // qstat shows ten characters of a long name
    EXPECT_TRUE(job_running_in("6 0.5 caffeine_o user r 12/15/2026 10:11:12 1\n", "caffeine_opt"));
    EXPECT_FALSE(job_running_in("6 0.5 caffeine user r 12/15/2026 10:11:12 1\n", "caffeine_opt"));
}

// The priority is read with a decimal point under a locale whose decimal
// separator is a comma (velsubmit keeps the user's locale).
TEST(SubmitCommands, QueueStatusUnderCommaLocale)
{
    std::string dir = temp_dir("loc");
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()) & 0xff00, 0) << "localedef failed (package locales)";
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    ASSERT_EQ(std::string(localeconv()->decimal_point), ",");
    status_line st;
    bool ok = parse_status_line("  17 0.55500 h2o user r 12/15/2026 10:11:12 3", st);
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(ok);
    EXPECT_DOUBLE_EQ(st.priority, 0.555);
    EXPECT_EQ(st.slots, 3);
}

TEST(SubmitCommands, TemplateFilling)
{
    const std::string deck = "/home/user/jobs/h2o.inp";
    struct {
        const char *line, *filled;
    } cases[] = {
        {"cd %INPUT_DIR", "cd '/home/user/jobs'"},
        {"slaves %PROC_NUM_PVM total %PROC_NUM", "slaves 2 total 3"},
        {"name %JOB_NAME file %INPUT_FNAME.inp", "name h2o file 'h2o'.inp"},
        {"a %PROC_NUM_PVM b %PROC_NUM_PVM", "a 2 b 3_PVM"},
        {"x %JOB_NAME y %JOB_NAME", "x h2o y %JOB_NAME"},
        {"#$ -N %JOB_NAME", "#$ -N h2o"},
        {"plain line", "plain line"},
    };
    for (const auto &c : cases) EXPECT_EQ(fill_template_line(c.line, "h2o", 2, deck), c.filled) << c.line;
    EXPECT_EQ(fill_template_line("cd %INPUT_DIR", "h2o", 2, "h2o.inp"), "cd '.'");
    // a value is never searched again: a directory holding a placeholder's
    // text stays one quoted word
    EXPECT_EQ(fill_template_line("cd %INPUT_DIR; f %INPUT_FNAME", "j", 1, "/x/%INPUT_FNAME/it's.inp"),
              "cd '/x/%INPUT_FNAME'; f 'it'\\''s'");

    // names that a command could read as an option are written from "./"
    EXPECT_EQ(fill_template_line("cd %INPUT_DIR || exit 1", "j", 1, "-P/x.inp"), "cd './-P' || exit 1");
    EXPECT_EQ(fill_template_line("run %INPUT_FNAME", "j", 1, "/d/--help.inp"), "run './--help'");

    for (const char *ok : {"h2o", "h2o.opt-2_b", "A", ".h2o", "..x", "a-"})
        EXPECT_TRUE(valid_job_name(ok)) << ok;
    for (const char *bad : {"", "a b", "x;rm", "$(id)", "`id`", "it's", "a/b", "-S", "-", ".", ".."})
        EXPECT_FALSE(valid_job_name(bad)) << bad;
    EXPECT_FALSE(valid_job_name(std::string(50, 'a')));

    EXPECT_EQ(queue_script_name("h2o.inp", "SGE", 4711), "SGE.h2o.4711.job");
    EXPECT_EQ(queue_script_name("/home/user/jobs/h2o.inp", "PBS", 9), "/home/user/jobs/PBS.h2o.9.job");

    std::string dir = temp_dir("tpl");
    vel_test::write_file(dir + "/sge.tpl", "#$ -N %JOB_NAME\ncd %INPUT_DIR\nrun %PROC_NUM");
    std::string script, err;
    ASSERT_TRUE(fill_template(dir + "/sge.tpl", "h2o", 2, deck, script, err));
    EXPECT_EQ(script, "#$ -N h2o\ncd '/home/user/jobs'\nrun 3");
    EXPECT_FALSE(fill_template(dir + "/none.tpl", "h2o", 2, deck, script, err));
    EXPECT_EQ(err, "Unable to open QUEUE script file (" + dir + "/none.tpl).\nUpdate velsubmit.conf!\n");
    // a directory with a line end would put lines of its own into the script
    err.clear();
    EXPECT_FALSE(fill_template(dir + "/sge.tpl", "h2o", 2, "/x\n#$ -S /tmp/evil\n/h2o.inp", script, err));
    EXPECT_EQ(script, "");
    EXPECT_NE(err, "");
}

// A deck named by its directory gives no job name: every pattern built from
// it would match the directory's dotfiles. Such names, and names with line
// ends, are refused and build no command.
TEST(SubmitCommands, DecksThatNameNoJobAreRefused)
{
    submit_config cfg;
    cfg.vel_scr = "/tmp";
    cfg.vel_path = "/bin/engine";
    cfg.logsift_cmd = "logsift";
    cfg.compress_cmd = "gzip";
    for (const char *bad :
         {"jobs/", "/", "", "jobs/.", "..", "/tmp/jobs/..", "a\nb/h2o.inp", "jobs/h2o\r.inp", "h2o.inp\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(refuse_deck(bad), "");
        for (const std::string &c :
             {cmd_scratch_listing(cfg, "n", true, bad), cmd_scratch_listing(cfg, "n", false, bad),
              cmd_output_exists(bad), cmd_job_files(bad), cmd_tidy_local(cfg, bad),
              cmd_tidy_remote(cfg, "n", bad), cmd_compress_output(cfg, bad), cmd_launch(cfg, bad, 2)})
            EXPECT_EQ(c, "");
    }
    for (const char *ok : {"h2o.inp", "/x/h2o.inp", ".inp", "-rf.inp", "a b/it's.inp", "x/.h2o.inp"}) {
        EXPECT_EQ(refuse_deck(ok), "") << ok;
        EXPECT_NE(cmd_tidy_local(cfg, ok), "") << ok;
    }
    // the runners run no empty command
    EXPECT_EQ(run_cmd("", 60000), -1);
    EXPECT_EQ(shell_cmd("", 60000), "");
}

// What a program wrote reaches a message box as valid UTF-8 lines without
// control characters, bounded in count and length.
TEST(SubmitCommands, MessageLines)
{
    EXPECT_EQ(message_lines("Unable to run job: rejected\nExiting.\n", 5),
              "Unable to run job: rejected\nExiting.\n");
    EXPECT_EQ(message_lines("no newline", 5), "no newline\n");
    EXPECT_EQ(message_lines("a\r\nb\r\n", 5), "a\nb\n");
    EXPECT_EQ(message_lines("1\n2\n3\n4\n", 2), "1\n2\n");
    EXPECT_EQ(message_lines("", 5), "");
    EXPECT_EQ(message_lines(std::string("nul\0bell\a\x1b[31m\tx", 16), 5), "nul?bell??[31m\tx\n");
    // invalid UTF-8 (a cut sequence, an overlong form, a surrogate) but valid
    // sequences kept
    EXPECT_EQ(message_lines("caf\xc3\xa9 \xc3 \xc0\xaf \xed\xa0\x80 \xf0\x9f\x98\x80", 5),
              "caf\xc3\xa9 ? ?? ??? \xf0\x9f\x98\x80\n");
    std::string longer = message_lines(std::string(1000, 'x') + "\nnext\n", 5);
    EXPECT_EQ(longer, std::string(300, 'x') + "\nnext\n");
}

TEST(SubmitCommands, QueueErrors)
{
    std::string f =
        "all.q@node1   BIP 0/0/8 0.01 glinux\n"
        "bad.q@node1   BIP 0/0/8 0.01 glinux E\n"
        "other.q@node1 BIP 0/0/8 0.01 GLINUX    au\n";
    EXPECT_EQ(queue_errors(f, "all.q,bad.q,other.q"), "bad.q");
    EXPECT_EQ(queue_errors(f, "all.q"), "");
}

TEST(SubmitCommands, DirectoriesAndEngineRefused)
{
    EXPECT_NE(refuse_directory("VEL_SCR", ""), "");
    EXPECT_NE(refuse_directory("PVM_TMP", "tmp/pvm"), "");
    EXPECT_EQ(refuse_directory("VEL_SCR", "/scratch"), "");
    submit_config cfg;
    EXPECT_NE(refuse_engine(cfg), "");
    cfg.vel_path = "/nonexistent/engine -x";
    EXPECT_NE(refuse_engine(cfg), "");
    cfg.vel_path = kStandins + "/engine";
    EXPECT_EQ(refuse_engine(cfg), "");
    cfg.vel_path = "sh -x";
    EXPECT_EQ(refuse_engine(cfg), "");
}

// ---- through the real shell ----

struct shell_env {
    std::string root, log, scr, pvm_tmp;
    submit_config cfg;
    std::string old_path;
    shell_env()
    {
        root = temp_dir("run");
        log = root + "/calls.log";
        scr = root + "/scr dir";
        pvm_tmp = root + "/pvm tmp";
        mkdir(scr.c_str(), 0755);
        mkdir(pvm_tmp.c_str(), 0755);
        setenv("VS_LOG", log.c_str(), 1);
        old_path = getenv("PATH");
        // rm, ls and tail log their arguments before doing their work
        setenv("PATH", (kStandins + ":" + old_path).c_str(), 1);
        cfg.rsh = kStandins + "/rsh";
        cfg.vel_path = kStandins + "/engine";
        cfg.queue_sub_cmd = kStandins + "/qsub";
        cfg.vel_scr = scr;
        cfg.pvm_tmp = pvm_tmp;
    }
    ~shell_env() { setenv("PATH", old_path.c_str(), 1); }
    std::vector<std::string> calls()
    {
        std::vector<std::string> v;
        std::istringstream in(vel_test::read_file(log));
        std::string l;
        while (std::getline(in, l)) v.push_back(l);
        unlink(log.c_str());
        return v;
    }
    // The calls of a program started in the background: its whole line is
    // waited for before the log is read and removed (removing it while the
    // program has it open would lose the line). The limit is only a safety net.
    std::vector<std::string> calls_of_background_run()
    {
        for (int i = 0; i < 60000; i++) {
            std::string logged = vel_test::read_file(log);
            if (!logged.empty() && logged.back() == '\n') break;
            usleep(10000);
        }
        return calls();
    }
};

bool exists(const std::string &p)
{
    return access(p.c_str(), F_OK) == 0;
}

// A process that has ended (a zombie waiting for its reaper counts as ended).
bool alive(int pid)
{
    std::string st = vel_test::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t p = st.rfind(')');
    return p != std::string::npos && p + 2 < st.size() && st[p + 2] != 'Z' && st[p + 2] != 'X';
}

// The words between < and > of a logged call.
std::vector<std::string> logged_args(const std::string &call)
{
    std::vector<std::string> a;
    size_t p = call.find("> <");
    while (p != std::string::npos) {
        size_t b = p + 3, e = call.find("> <", b);
        a.push_back(call.substr(b, (e == std::string::npos ? call.size() - 1 : e) - b));
        p = e;
    }
    return a;
}

TEST(SubmitCommandsShell, HostileDeckNamesStayOneWord)
{
    const char *names[] = {"a b", "it's", "$(touch PWNED)", "`touch PWNED2`", "-rf", "--help"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        shell_env env;
        std::string dir = env.root + "/jobs dir";
        mkdir(dir.c_str(), 0755);
        std::string job = name;
        std::string deck = dir + "/" + job + ".inp";
        vel_test::write_file(deck, "deck\n");
        vel_test::write_file(dir + "/" + job + ".log", "log\n");
        for (const char *ext : {"control", "mos", "e1234", "po7", "o2"})
            vel_test::write_file(dir + "/" + job + "." + ext, "x\n");
        vel_test::write_file(env.scr + "/" + job + ".scratch1", "s\n");
        vel_test::write_file(dir + "/SGE." + job + ".99.job", "s\n");
        vel_test::write_file(dir + "/keep.control", "other job\n");

        // Launch: engine in the deck's directory, the job name one word
        ASSERT_EQ(run_launch(env.cfg, deck, 2, 10000), 0);
        // The engine runs in the background; the limit is only a safety net.
        for (int i = 0; i < 60000 && !exists(dir + "/" + job + ".out"); i++) usleep(10000);
        std::vector<std::string> calls = env.calls_of_background_run();
        ASSERT_EQ(calls.size(), 1u);
        // a job name the engine could read as an option is written from "./"
        std::string job_word = job[0] == '-' ? "./" + job : job;
        EXPECT_EQ(calls[0], "engine cwd=<" + dir + "> <-np> <3> <" + job_word + ">");
        EXPECT_TRUE(exists(dir + "/console-messages"));
        ASSERT_TRUE(exists(dir + "/" + job + ".out"));

        // Job-state listings and the termination count
        EXPECT_NE(shell_cmd(cmd_output_exists(deck), 10000), "");
        EXPECT_NE(shell_cmd(cmd_scratch_listing(env.cfg, "node2", false, deck), 10000).find(".scratch1"),
                  std::string::npos);
        EXPECT_NE(shell_cmd(cmd_job_files(deck), 10000).find(".control"), std::string::npos);
        EXPECT_EQ(parse_leading_int(shell_cmd(cmd_termination_count(dir + "/" + job + ".out"), 10000)), 1);
        calls = env.calls();
        for (const std::string &c : calls) {
            if (c.compare(0, 3, "ls ") != 0 && c.compare(0, 5, "tail ") != 0) continue;
            for (const std::string &a : logged_args(c))
                EXPECT_TRUE(a == "-d" || a[0] == '/' || a.compare(0, 2, "./") == 0) << c;
        }

        // Queue submit: the script path arrives as one word
        std::string script = queue_script_name(deck, "SGE", 4711);
        vel_test::write_file(script, "#!/bin/sh\n");
        EXPECT_EQ(run_cmd(cmd_submit(env.cfg, script), 10000), 0);
        calls = env.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(logged_args(calls[0]), std::vector<std::string>{script});

        // Tidy, here and on a node: exactly the listed files go
        EXPECT_EQ(run_cmd(cmd_tidy_local(env.cfg, deck), 10000), 0);
        vel_test::write_file(env.scr + "/" + job + ".scratch2", "s\n");
        EXPECT_EQ(run_cmd(cmd_tidy_remote(env.cfg, "node2", deck), 10000), 0);
        for (const char *ext : {"control", "mos", "e1234", "po7", "o2"})
            EXPECT_FALSE(exists(dir + "/" + job + "." + ext)) << ext;
        EXPECT_FALSE(exists(script));
        EXPECT_FALSE(exists(dir + "/SGE." + job + ".99.job"));
        EXPECT_FALSE(exists(env.scr + "/" + job + ".scratch1"));
        EXPECT_FALSE(exists(env.scr + "/" + job + ".scratch2"));
        EXPECT_TRUE(exists(deck));
        EXPECT_TRUE(exists(dir + "/" + job + ".out"));
        EXPECT_TRUE(exists(dir + "/" + job + ".log"));
        EXPECT_TRUE(exists(dir + "/keep.control"));
        calls = env.calls();
        bool saw_rm = false;
        for (const std::string &c : calls) {
            if (c.compare(0, 3, "rm ") != 0) continue;
            saw_rm = true;
            std::vector<std::string> args = logged_args(c);
            ASSERT_FALSE(args.empty());
            EXPECT_EQ(args[0], "-f");
            for (size_t i = 1; i < args.size(); i++) EXPECT_NE(args[i][0], '-') << c;
        }
        EXPECT_TRUE(saw_rm);

        EXPECT_FALSE(exists(dir + "/PWNED") || exists(dir + "/PWNED2") || exists("PWNED") ||
                     exists("PWNED2"));
    }
}

TEST(SubmitCommandsShell, DaemonFilesAndCounts)
{
    shell_env env;
    std::string uid = std::to_string(getuid());
    EXPECT_EQ(parse_leading_int(shell_cmd(cmd_daemon_files(env.cfg, "node2"), 10000)), 0);
    vel_test::write_file(env.pvm_tmp + "/pvmd." + uid, "");
    vel_test::write_file(env.pvm_tmp + "/pvml." + uid, "");
    vel_test::write_file(env.pvm_tmp + "/pvmd.other", "");
    EXPECT_EQ(parse_leading_int(shell_cmd(cmd_daemon_files(env.cfg, "node2"), 10000)), 1);
    // the node name and the inner command reach the remote shell as two words
    std::vector<std::string> calls;
    for (const std::string &c : env.calls())
        if (c.compare(0, 4, "rsh ") == 0) calls.push_back(c);
    ASSERT_EQ(calls.size(), 2u);
    std::vector<std::string> args = logged_args(calls[1]);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "node2");
    EXPECT_EQ(args[1], "ls '" + env.pvm_tmp + "'/pvmd.`id -u` 2> /dev/null |wc -l");

    // removing the daemon files takes the user's own, here and remote
    EXPECT_EQ(run_cmd(cmd_remove_daemon_files_remote(env.cfg, "node2"), 10000), 0);
    EXPECT_FALSE(exists(env.pvm_tmp + "/pvmd." + uid));
    EXPECT_FALSE(exists(env.pvm_tmp + "/pvml." + uid));
    EXPECT_TRUE(exists(env.pvm_tmp + "/pvmd.other"));
    vel_test::write_file(env.pvm_tmp + "/pvmd." + uid, "");
    EXPECT_EQ(run_cmd(cmd_remove_daemon_files_local(env.cfg), 10000), 0);
    EXPECT_FALSE(exists(env.pvm_tmp + "/pvmd." + uid));

    // a dead node answers nothing: counts read as 0
    EXPECT_EQ(shell_cmd(cmd_daemon_count(env.cfg, "deadnode"), 10000), "");
}

// A shell function that waits (bounded) until process $1 runs under the name $2.
const char *const kStarted =
    "started() { for _ in $(seq 600); do [ \"$(cat /proc/$1/comm 2> /dev/null)\" = \"$2\" ] && return; "
    "sleep 0.05; done; }\n";

// Script lines that print the daemon count and the engines on node2, kill
// the user's default PVM here and wait for its daemon $own.
std::string count_then_kill_own(const submit_config &cfg)
{
    return "echo \"count $(" + cmd_daemon_count(cfg, "node2") + ")\"\nengines=$(" +
           cmd_engine_procs(cfg, "node2", true) + ")\n" +
           "set -- $engines; echo \"engines $#:$1\"; echo \"own job $ownjob\"\n" +
           cmd_kill_daemons_local(cfg) + "\n" + "wait $own; echo \"own daemon ended $?\"\n";
}

// A queue job's virtual machine (PVM_VMID in its daemon's and its engine's
// environment) beside the user's own default PVM: the count, the engine
// listing and the kill see the default one only. So do they for the
// daemon that virtual machine added on another host, which has no PVM_VMID
// but keeps the machine's log pvml.<uid>.<vmid> open, and for the task that
// daemon started. Stand-in daemons and
// engines (copies of sleep under the daemon's and the engine's names) run
// in a process namespace of the test's own, so the kill can reach nothing
// else of the machine.
TEST(SubmitCommandsShell, OnlyTheDefaultPvmIsCountedListedAndKilled)
{
    if (geteuid() != 0 || system("unshare --pid --fork --mount-proc true 2> /dev/null") != 0)
        GTEST_SKIP() << "needs a process namespace of its own (root)";
    shell_env env;
    const std::string d = env.root;
    // each stand-in is waited for until it runs under its name (bounded)
    std::string script =
        "cd '" + d + "'\ncp /bin/sleep pvmd && cp /bin/sleep vel_pvm.x || exit 1\n" + kStarted +
        "PVM_VMID=vel7_q1 ./pvmd 600 & vm=$!\n./pvmd 600 & own=$!\n"
        "PVM_VMID=vel7_q1 ./vel_pvm.x 600 & vmjob=$!\n./vel_pvm.x 600 & ownjob=$!\n"
        "mkdir added && cp /bin/bash added/pvmd || exit 1\n"
        "added/pvmd -c './vel_pvm.x 600 & wait' 6>> pvml.0.vel7_q1 & added=$!\n"
        "started $vm pvmd; started $own pvmd; started $vmjob vel_pvm.x; started $ownjob vel_pvm.x\n"
        "started $added pvmd; for _ in $(seq 600); do pgrep -P $added -x vel_pvm.x > /dev/null && break; "
        "sleep 0.05; done\n" +
        count_then_kill_own(env.cfg) +
        "kill -0 $vm && echo 'vm daemon runs'\n"
        "echo \"count after $(" +
        cmd_daemon_count(env.cfg, "node2") + ")\"\n" + cmd_kill_daemons_remote(env.cfg, "node2") + "\n" +
        "kill -0 $vm && echo 'vm daemon still runs'\n"
        "kill -0 $added && echo 'added daemon still runs'\n"
        "pkill -P $added; kill $vm $vmjob $ownjob $added\n";
    vel_test::write_file(d + "/box.sh", script);
    std::string said =
        vel_test::command_output("unshare --pid --fork --mount-proc /bin/bash '" + d + "/box.sh' 2>&1");
    EXPECT_NE(said.find("count 1\n"), std::string::npos) << said;
    size_t own_job = said.find("own job ");
    ASSERT_NE(own_job, std::string::npos) << said;
    std::string pid = said.substr(own_job + 8, said.find('\n', own_job) - own_job - 8);
    EXPECT_NE(said.find("engines 4:" + pid + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("own daemon ended 137\n"), std::string::npos) << said;
    EXPECT_NE(said.find("vm daemon runs\n"), std::string::npos) << said;
    EXPECT_NE(said.find("count after 0\n"), std::string::npos) << said;
    EXPECT_NE(said.find("vm daemon still runs\n"), std::string::npos) << said;
    EXPECT_NE(said.find("added daemon still runs\n"), std::string::npos) << said;
}

// The engines that run a deck's job, of whatever virtual machine (a queue
// job's carries PVM_VMID): those working in the deck's directory on its job,
// as the launch and the queue script start them ("./" before a name that
// begins with "-"); not the same job in another directory, nor another job
// of the directory whose name begins with this one's. Directory names hold
// a blank and a byte that is not UTF-8.
TEST(SubmitCommandsShell, EnginesOfTheDecksJobAnyVirtualMachine)
{
    shell_env env;
    const std::string jobs = env.root + "/jobs dir\xe9", other = env.root + "/other";
    mkdir(jobs.c_str(), 0755);
    mkdir(other.c_str(), 0755);
    // the stand-in engine: a shell under the engine's name, its last word the job's
    const std::string engine = env.root + "/vel_pvm.x";
    ASSERT_EQ(system(("cp /bin/bash '" + engine + "'").c_str()), 0);
    struct run {
        std::string dir, deck, word;
        bool listed;
    };
    const run runs[] = {
        {jobs, jobs + "/h2o.inp", "h2o", true},        {jobs, jobs + "/-x.inp", "./-x", true},
        {other, jobs + "/h2o.inp", "h2o", false},      {jobs, jobs + "/h2o.inp", "h2o2", false},
        {jobs, jobs + "/h2o.inp", "./h2o.inp", false},
    };
    for (const run &r : runs) {
        // a queue job's engine: a virtual machine of its own
        const std::string script =
            "cd '" + r.dir + "' && { PVM_VMID=vel9_q '" + engine + "' -c 'sleep 600; :' vel_pvm.x '" +
            r.word +
            "' & e=$!; for _ in $(seq 600); do [ \"$(cat /proc/$e/comm 2> /dev/null)\" = vel_pvm.x ] && "
            "pgrep -P $e > /dev/null && break; sleep 0.05; done; echo \"pid $e\"; echo \"listed [$(" +
            cmd_deck_engines(jobs, r.deck) + ")]\"; pkill -P $e; kill $e; } 2> /dev/null";
        std::string said =
            vel_test::command_output("bash -c " + velmol::shell_quote(script.c_str()) + " 2>&1");
        size_t at = said.find("pid ");
        ASSERT_NE(at, std::string::npos) << said;
        const std::string pid = said.substr(at + 4, said.find('\n', at) - at - 4);
        const std::string listed = "listed [" + (r.listed ? pid : std::string()) + "]\n";
        EXPECT_NE(said.find(listed), std::string::npos) << r.dir << " " << r.word << "\n" << said;
    }
    EXPECT_EQ(cmd_deck_engines(jobs, jobs + "/a\nb.inp"), "");
}

// glibc's converter as the reference of what is UTF-8 (to UTF-32, which
// holds no surrogate and nothing beyond U+10FFFF).
bool iconv_utf8(const std::string &text)
{
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    std::string out(text.size() * 4 + 4, '\0');
    char *ip = &in[0], *op = &out[0];
    size_t il = in.size(), ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
    iconv_close(cd);
    return ok;
}

// Names in any bytes as the window shows them: always UTF-8, read back
// byte for byte, and a UTF-8 text without a backslash shown as it is; over
// random texts mixing ASCII, backslash escapes, UTF-8 characters (some cut
// short), Latin-1 bytes, surrogates and over-long forms.
TEST(SubmitDisplay, AnyBytesShownAsUtf8AndReadBack)
{
    const char *const pieces[] = {"a",
                                  " ",
                                  "/",
                                  "'",
                                  "\\",
                                  "\\x",
                                  "\\xe9",
                                  "\\x5c",
                                  "\\x41",
                                  "\\xE9",
                                  "x",
                                  "e9",
                                  "\xe9",
                                  "\xff",
                                  "\xc3\xa9",
                                  "\xc3",
                                  "\xe2\x82\xac",
                                  "\xe2\x82",
                                  "\xf0\x9f\x98\x80",
                                  "\xed\xa0\x80",
                                  "\xc0\xaf",
                                  "\xf4\x90\x80\x80",
                                  "\n"};
    const size_t n = sizeof pieces / sizeof pieces[0];
    unsigned seed = 12345;
    for (int round = 0; round < 3000; round++) {
        std::string text;
        const int len = round % 9;
        for (int k = 0; k < len; k++) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % n];
        }
        const std::string shown = shown_bytes(text);
        EXPECT_TRUE(iconv_utf8(shown)) << shown;
        EXPECT_EQ(bytes_from_shown(shown), text) << shown;
        if (iconv_utf8(text) && text.find('\\') == std::string::npos) { EXPECT_EQ(shown, text); }
        if (!iconv_utf8(text)) { EXPECT_NE(shown, text); }
    }
    EXPECT_EQ(shown_bytes("/jobs/caf\xe9.inp"), "/jobs/caf\\xe9.inp");
    EXPECT_EQ(shown_bytes("printf '\\xe9'"), "printf '\\x5cxe9'");
}

// A daemon and an engine of the user's whose environment the user cannot
// read (a process that is not dumpable: here one run from a program its user
// may execute but not read, as the queue's shepherd's children can be) are
// not known to be the default PVM's: neither counted, listed nor killed.
// The box runs as an ordinary user: for root every environment is readable.
TEST(SubmitCommandsShell, ProcessesWithAnUnreadableEnvironmentAreLeftAlone)
{
    if (!vel_test::can_switch_users() || system("unshare --pid --fork --mount-proc true 2> /dev/null") != 0)
        GTEST_SKIP() << "needs a process namespace of its own and another user (root)";
    shell_env env;
    const std::string d = env.root;
    ASSERT_EQ(chown(d.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    std::string script =
        "cd '" + d +
        "' && mkdir blind || exit 1\n"
        "for f in pvmd vel_pvm.x; do cp /bin/sleep $f && cp /bin/sleep blind/$f || exit 1; done\n"
        "chmod 111 blind/pvmd blind/vel_pvm.x\n" +
        kStarted +
        "./pvmd 600 & own=$!\nblind/pvmd 600 & blind=$!\n"
        "./vel_pvm.x 600 & ownjob=$!\nblind/vel_pvm.x 600 & blindjob=$!\n"
        "started $own pvmd; started $blind pvmd; started $ownjob vel_pvm.x; started $blindjob vel_pvm.x\n"
        "echo \"user $(id -u)\"\n"
        "cat /proc/$own/environ > /dev/null && echo 'own readable'\n"
        "cat /proc/$blind/environ > /dev/null 2>&1 || echo 'blind unreadable'\n"
        "cat /proc/$blindjob/environ > /dev/null 2>&1 || echo 'blind job unreadable'\n" +
        count_then_kill_own(env.cfg) +
        "kill -0 $blind && echo 'blind daemon runs'\n"
        "echo \"count after $(" +
        cmd_daemon_count(env.cfg, "node2") + ")\"\n" + "kill $blind $ownjob $blindjob\n";
    vel_test::write_file(d + "/box.sh", script);
    const std::string user = std::to_string(vel_test::kTestUser);
    std::string said =
        vel_test::command_output("unshare --pid --fork --mount-proc setpriv --reuid=" + user +
                                 " --regid=" + user + " --clear-groups /bin/bash '" + d + "/box.sh' 2>&1");
    // the case is what it should be: the test's user, one environment each way
    ASSERT_NE(said.find("user " + user + "\n"), std::string::npos) << said;
    ASSERT_NE(said.find("own readable\n"), std::string::npos) << said;
    ASSERT_NE(said.find("blind unreadable\n"), std::string::npos) << said;
    ASSERT_NE(said.find("blind job unreadable\n"), std::string::npos) << said;
    EXPECT_NE(said.find("count 1\n"), std::string::npos) << said;
    size_t own_job = said.find("own job ");
    ASSERT_NE(own_job, std::string::npos) << said;
    std::string pid = said.substr(own_job + 8, said.find('\n', own_job) - own_job - 8);
    EXPECT_NE(said.find("engines 4:" + pid + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("own daemon ended 137\n"), std::string::npos) << said;
    EXPECT_NE(said.find("blind daemon runs\n"), std::string::npos) << said;
    EXPECT_NE(said.find("count after 0\n"), std::string::npos) << said;
}

// Host names often hold "host": the console's host lines must survive the
// filter of its other lines. The console's output as Debian's PVM printed
// it for a virtual machine of two hosts, names changed.
TEST(SubmitCommandsShell, PvmOrderKeepsHostNamesHoldingHost)
{
    std::string dir = temp_dir("pvmorder");
    vel_test::write_file(dir + "/pvm",
                         "#!/bin/sh\ncat >/dev/null\ncat <<'EOF'\n"
                         "pvmd already running.\n"
                         "pvm> conf\n"
                         "2 hosts, 1 data format\n"
                         "                    HOST     DTID     ARCH   SPEED       DSIG\n"
                         "                labhost1    40000  LINUX64    1000 0x00408c41\n"
                         "               chemhost2    80000  LINUX64    1000 0x00408c41\n"
                         "pvm> quit\n"
                         "\n"
                         "Console: exit handler called\n"
                         "pvmd still running.\n"
                         "EOF\n");
    chmod((dir + "/pvm").c_str(), 0755);
    std::string out = shell_cmd("PATH='" + dir + "':\"$PATH\"; " + cmd_pvm_conf_order(), 10000);
    EXPECT_EQ(parse_pvm_order(out, {"chemhost2=4", "labhost1", "HOST"}), (std::vector<int>{1, 0})) << out;
    unlink((dir + "/pvm").c_str());
    rmdir(dir.c_str());
}

TEST(SubmitCommandsShell, RunnerBoundsAndTimeouts)
{
    // Safety limits only: far above what the commands need on a loaded machine.
    const int kLimit = 60000;
    bool late = false;
    EXPECT_EQ(shell_cmd("printf 'a\\nb\\n'", kLimit, &late), "a\nb\n");
    EXPECT_FALSE(late);
    EXPECT_EQ(shell_cmd("head -c 30000 /dev/zero | tr '\\0' x", kLimit).size(), 10000u);
    // A command that never answers is ended, with its children. The command
    // must have started its child before its time runs out: on a machine too
    // busy for that the time is doubled, up to the safety limit, until the
    // child's pid file shows it did.
    std::string dir = temp_dir("slow");
    std::string mark = dir + "/child.pid";
    int child = 0;
    for (int limit = 300; limit <= kLimit && child <= 0; limit *= 2) {
        unlink(mark.c_str());
        shell_cmd("sleep 60 & echo $! > '" + mark + ".new'; mv '" + mark + ".new' '" + mark + "'; wait",
                  limit, &late);
        EXPECT_TRUE(late);
        if (exists(mark)) child = parse_leading_int(vel_test::read_file(mark));
    }
    ASSERT_GT(child, 0);
    // ended means killed: wait for it to go, however long the machine takes
    for (int i = 0; i < 6000 && alive(child); i++) usleep(10000);
    EXPECT_FALSE(alive(child));
    EXPECT_EQ(run_cmd("sleep 60", 300, &late), -1);
    EXPECT_TRUE(late);
    EXPECT_EQ(run_cmd("exit 3", kLimit, &late), 3);
    EXPECT_FALSE(late);
    // standard error read, standard output left alone
    std::string err;
    EXPECT_EQ(run_cmd_reading_errors("echo out; echo 'no such queue' >&2; exit 2", kLimit, err, &late), 2);
    EXPECT_EQ(err, "no such queue\n");
    EXPECT_FALSE(late);
}

// ---- the actions, through the real shell ----

struct action_env : shell_env {
    submit_state s;
    std::string jobs;
    action_env()
    {
        jobs = root + "/jobs";
        mkdir(jobs.c_str(), 0755);
        s.cfg = cfg;
        s.local_host = "here";
        s.cfg.nodes = {"here", "node2"};
        s.valid_nodes = {0, 1};
        s.timeout_ms = 60000;
    }
    // A program written for one test: bash, the stand-ins' call log at hand.
    std::string program(const std::string &path, const std::string &body)
    {
        vel_test::write_file(path, "#!/bin/bash\n. '" + kStandins + "/logargs.sh'\n" + body);
        chmod(path.c_str(), 0755);
        return path;
    }
};

// A deck named by its directory (a job list line ending in "/" does the
// same) made Tidy remove every dotfile of the scratch directory and of the
// deck's directory, on every checked node.
TEST(SubmitCommandsShell, TidyAndLaunchRefuseADeckWithoutJobName)
{
    action_env env;
    vel_test::write_file(env.scr + "/.profile", "mine\n");
    vel_test::write_file(env.jobs + "/.hidden", "mine\n");
    vel_test::write_file(env.jobs + "/.control", "mine\n");
    for (const std::string &deck : {env.jobs + "/", env.jobs + "/.", std::string("jobs/")}) {
        SCOPED_TRACE(deck);
        env.s.deck = deck;
        act_result r = tidy_job(env.s, true);
        EXPECT_EQ(r.status, ACT_REFUSED);
        EXPECT_NE(r.text, "");
        EXPECT_EQ(launch_job(env.s, 2, true).status, ACT_REFUSED);
        EXPECT_EQ(submit_job(env.s, "SGE", "#!/bin/sh\n", "h2o", 2, 4711, true).status, ACT_REFUSED);
    }
    EXPECT_TRUE(exists(env.scr + "/.profile"));
    EXPECT_TRUE(exists(env.jobs + "/.hidden"));
    EXPECT_TRUE(exists(env.jobs + "/.control"));
    for (const std::string &c : env.calls()) EXPECT_NE(c.compare(0, 3, "rm "), 0) << c;
}

// The queue script's name was predictable, and its save followed a link
// planted there: another user's file was replaced by the script.
TEST(SubmitCommandsShell, QueueScriptNeverGoesThroughAPlantedName)
{
    action_env env;
    std::string deck = env.jobs + "/h2o.inp";
    vel_test::write_file(deck, "deck\n");
    std::string victim = env.root + "/victim";
    vel_test::write_file(victim, "precious\n");
    ASSERT_EQ(symlink(victim.c_str(), (env.jobs + "/SGE.h2o.4711.job").c_str()), 0);
    env.s.deck = deck;
    const std::string text = "#!/bin/sh\necho job\n";
    std::vector<std::string> scripts;
    for (int round = 0; round < 2; round++) {
        act_result r = submit_job(env.s, "SGE", text, "h2o", 2, 4711, true);
        ASSERT_EQ(r.status, ACT_DONE) << r.text;
        std::vector<std::string> qsub;
        for (const std::string &c : env.calls())
            if (c.compare(0, 5, "qsub ") == 0) qsub.push_back(c);
        ASSERT_EQ(qsub.size(), 1u);
        std::vector<std::string> args = logged_args(qsub[0]);
        ASSERT_EQ(args.size(), 1u);
        const std::string &script = args[0];
        EXPECT_NE(r.text.find("(script: " + script + ")"), std::string::npos) << r.text;
        EXPECT_EQ(script.compare(0, env.jobs.size() + 14, env.jobs + "/SGE.h2o.4711."), 0) << script;
        EXPECT_EQ(script.substr(script.size() - 4), ".job");
        struct stat st;
        ASSERT_EQ(lstat(script.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(vel_test::read_file(script), text);
        scripts.push_back(script);
    }
    // each submission has its own script: the queue may still read the first
    EXPECT_NE(scripts[0], scripts[1]);
    EXPECT_EQ(vel_test::read_file(scripts[0]), text);
    EXPECT_EQ(vel_test::read_file(victim), "precious\n");
}

// qsub's refusal named only its status, and PVM had been halted before it.
TEST(SubmitCommandsShell, RefusedSubmissionShowsTheQueuesReasonAndStopsNoPvm)
{
    action_env env;
    std::string deck = env.jobs + "/h2o.inp";
    vel_test::write_file(deck, "deck\n");
    env.s.deck = deck;
    env.s.cfg.pvm_path = kStandins + "/pvm";
    env.s.cfg.queue_sub_cmd = env.program(env.root + "/qsub", R"(log_call qsub "$@"
echo 'Unable to run job: job rejected: the job asks for 20 slots, the queue has 8.' >&2
echo 'Exiting.' >&2
exit 1
)");
    act_result r = submit_job(env.s, "SGE", "#!/bin/sh\n", "h2o", 19, 4711, true);
    EXPECT_EQ(r.status, ACT_FAILED);
    EXPECT_NE(r.text.find("The queue did not accept the job (status 1).\n"
                          "Unable to run job: job rejected: the job asks for 20 slots, the queue has 8.\n"
                          "Exiting.\n(script: " +
                          env.jobs + "/SGE.h2o.4711."),
              std::string::npos)
        << r.text;
    bool submitted = false;
    for (const std::string &c : env.calls()) {
        EXPECT_NE(c.compare(0, 4, "pvm "), 0) << c;
        if (c.compare(0, 5, "qsub ") == 0) submitted = true;
    }
    EXPECT_TRUE(submitted);
}

// A submit stopped at its time limit said only that the queue did not
// answer, though it may have queued the job: submitted again, it would run
// twice.
TEST(SubmitCommandsShell, SubmitCutOffAtItsLimitSaysWhereToLook)
{
    action_env env;
    std::string deck = env.jobs + "/h2o.inp";
    vel_test::write_file(deck, "deck\n");
    env.s.deck = deck;
    env.s.timeout_ms = 1000;  // the program below never answers
    env.s.cfg.queue_sub_cmd = env.program(env.root + "/qsub", "log_call qsub \"$@\"\nexec sleep 600\n");
    for (const char *stat : {"", "/opt/sge/bin/qstat"}) {
        env.s.cfg.queue_stat_cmd = stat;
        act_result r = submit_job(env.s, "SGE", "#!/bin/sh\n", "h2o", 2, 4711, true);
        EXPECT_EQ(r.status, ACT_FAILED);
        EXPECT_EQ(r.text.rfind(std::string("The queue did not answer within 1 s.\n"
                                           "The job may have been queued all the same: look for it with\n") +
                                   (*stat ? stat : "qstat") + " before submitting it again.\n",
                               0),
                  0u)
            << r.text;
    }
}

// The status command went to the shell as written, and the queued-jobs test
// ran a bare qstat from PATH whatever was configured.
TEST(SubmitCommandsShell, QueueStatusIsTheConfiguredProgramWithQuotedWords)
{
    action_env env;
    std::string bin = env.root + "/my bin";
    mkdir(bin.c_str(), 0755);
    std::string status = env.root + "/status";
    std::string qstat = env.program(bin + "/qstat", "log_call qstat \"$@\"\ncat '" + status + "'\n");
    env.s.cfg.queue_stat_cmd = qstat + " -f";
    env.s.cfg.queue_stat_words = {qstat, "-f"};
    const std::string queues =
        "queuename                      qtype resv/used/tot. load_avg arch          states\n"
        "---------------------------------------------------------------------------------\n"
        "all.q@here                     BIP   0/0/8          0.01     lx-amd64\n";
    vel_test::write_file(status, queues);
    EXPECT_EQ(check_queue(env.s), queues);
    EXPECT_EQ(queued_jobs(env.s), 0);
    std::vector<std::string> calls = env.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const std::string &c : calls) EXPECT_EQ(logged_args(c), std::vector<std::string>{"-f"}) << c;

    const char *jobs[] = {
        // qstat -f: a running job under its queue, a pending one below
        "      1 0.55500 h2o        user         r     12/15/2026 10:11:12     1\n",
        "############################################################################\n"
        " - PENDING JOBS - PENDING JOBS - PENDING JOBS - PENDING JOBS - PENDING JOBS\n"
        "############################################################################\n"
        "      2 0.00000 h2o        user         qw    12/15/2026 10:11:12     1\n",
        // plain qstat: the queue's column before the slots
        "      3 0.55500 h2o        user         r     12/15/2026 10:11:12 all.q@here  1\n"};
    for (const char *j : jobs) {
        vel_test::write_file(status, queues + j);
        EXPECT_EQ(queued_jobs(env.s), 1) << j;
    }

    // every configured word is one word: nothing in it is run
    env.s.cfg.queue_stat_cmd = "/bin/echo `touch\t" + env.root + "/PWNED`";
    EXPECT_EQ(check_queue(env.s), "`touch " + env.root + "/PWNED`\n");
    EXPECT_FALSE(exists(env.root + "/PWNED"));
    EXPECT_EQ(cmd_queue_status(env.s.cfg), "'/bin/echo' '`touch' '" + env.root + "/PWNED`'");
}

// The engine's words from the configuration: a blank that came from the
// environment stays inside its word.
TEST(SubmitCommandsShell, EngineWordsFromTheEnvironment)
{
    action_env env;
    std::string bin = env.root + "/my vel";
    mkdir(bin.c_str(), 0755);
    std::string engine = env.program(bin + "/vel_pvm", "log_call vel_pvm \"$@\"\n");
    env.s.cfg.vel_path = engine + " -x";
    env.s.cfg.vel_words = {engine, "-x"};
    EXPECT_EQ(refuse_engine(env.s.cfg), "");
    std::string deck = env.jobs + "/--help.inp";
    vel_test::write_file(deck, "deck\n");
    ASSERT_EQ(run_launch(env.s.cfg, deck, 1, 60000), 0);
    std::vector<std::string> calls = env.calls_of_background_run();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "vel_pvm cwd=<" + env.jobs + "> <-x> <-np> <2> <./--help>");
}

// A job directory others can write: console-messages is made by velsubmit
// under the shared-directory rule, so a link another user planted at its
// name truncates nothing; without one the engine's output gets there.
TEST(SubmitCommandsShell, LaunchFollowsNoPlantedConsoleLink)
{
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    const std::string shared = vel_test::make_shared_dir(), home = shared + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    const std::string victim = home + "/thesis.tex", deck = shared + "/h2o.inp";
    const std::string console = shared + "/console-messages";
    vel_test::write_file(victim, "years of work\n");
    ASSERT_EQ(chown(victim.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    vel_test::write_file(deck, "deck\n");
    ASSERT_EQ(
        vel_test::as_user(vel_test::kOtherUser, [&] { return symlink(victim.c_str(), console.c_str()); }), 0);
    submit_config cfg;
    cfg.vel_path = "/bin/echo";
    auto launch = [&](const std::string &answer) {
        return vel_test::as_user(vel_test::kTestUser, [&] {
            std::string why;
            int rc = run_launch(cfg, deck, 1, 60000, &why);
            vel_test::write_file(home + "/" + answer, why);
            return rc == 0 ? 0 : 1;
        });
    };
    EXPECT_EQ(launch("why1"), 1);
    EXPECT_EQ(vel_test::read_file(victim), "years of work\n");
    EXPECT_NE(vel_test::read_file(home + "/why1").find("Unable to write " + console), std::string::npos)
        << vel_test::read_file(home + "/why1");

    ASSERT_EQ(unlink(console.c_str()), 0);
    EXPECT_EQ(launch("why2"), 0) << vel_test::read_file(home + "/why2");
    // the engine runs in the background; the limit is only a safety net
    std::string text;
    for (int i = 0; i < 6000 && (text = vel_test::read_file(console)).empty(); i++) usleep(10000);
    EXPECT_EQ(text, "-np 2 h2o\n");
    struct stat st;
    ASSERT_EQ(lstat(console.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, vel_test::kTestUser);
    vel_test::remove_shared_dir(shared);
}

// The queue script template, the configuration (both name what is run as
// the user) and the console messages are read only from the user's own or
// root's files where other users may add names: another user's file, a
// link of theirs and a FIFO give a message, never a wait or their text.
TEST(SubmitCommandsShell, FilesOthersPlantedAreNotRead)
{
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    const std::string shared = vel_test::make_shared_dir(), home = vel_test::make_user_home(shared);
    ASSERT_FALSE(home.empty());
    const std::string mine = home + "/mine", job = shared + "/SGE.job", conf = shared + "/velsubmit.conf";
    const std::string deck = shared + "/h2o.inp", console = shared + "/console-messages";
    vel_test::write_file(mine, "$paths\nPVM: /bin/true\nrm -rf $HOME\n");
    ASSERT_EQ(chown(mine.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    for (const auto &k : vel_test::kPlantedCases) {
        SCOPED_TRACE(vel_test::plant_name(k.kind));
        for (const std::string &at : {job, conf, console})
            ASSERT_TRUE(vel_test::plant(k.kind, at, "$paths\nPVM: /bin/true\nrm -rf $HOME\n", mine));
        int got = vel_test::as_user(vel_test::kTestUser, [&] {
            alarm(vel_test::kHangSeconds);
            std::string script, err, out, conf_err;
            if (fill_template(job, "h2o", 1, deck, script, err) || !script.empty()) return 1;
            if (err != "The QUEUE script file " + job + " is not read: " + k.why +
                           ".\nUnable to open QUEUE script file (" + job + ").\nUpdate velsubmit.conf!\n")
                return 2;
            submit_config cfg;
            if (read_conf(conf.c_str(), "here", cfg, out, conf_err) != -1 || !cfg.pvm_path.empty()) return 3;
            if (conf_err !=
                conf + " is not read: " + k.why + ".\nCannot open " + conf + ", configuration file.\n")
                return 4;
            return console_messages(deck).empty() ? 0 : 5;
        });
        EXPECT_EQ(got, 0);
    }
    vel_test::remove_shared_dir(shared);
}

// The node view's rules for hosts that have gone, without the two-host
// service: the stand-ins' nodes named dead* answer neither ping nor the
// remote shell, norsh* answer ping only.
TEST(SubmitCommandsShell, NodesThatHaveGoneAreShownUnreachableAndNamed)
{
    action_env env;
    env.s.cfg.pvm_path = kStandins + "/pvm";
    env.s.cfg.nodes = {"here", "deadnode", "norsh2"};
    env.s.valid_nodes = {0, 1};
    std::vector<std::string> shows;
    env.s.show = [&](int node, int pvm, int job, const std::string &) {
        shows.push_back(std::to_string(node) + " " + std::to_string(pvm) + " " + std::to_string(job));
    };
    const std::string gone = "The node deadnode does not answer: it is shown unreachable.\n";
    auto consoles = [&] {
        int n = 0;
        for (const std::string &c : env.calls()) n += c.compare(0, 4, "pvm ") == 0;
        return n;
    };
    env.calls();

    // Check: not listed again, shown unknown, the complaint names it
    std::string complaint;
    env.s.valid_nodes = {0};
    EXPECT_FALSE(check_node(env.s, 1, &complaint));
    EXPECT_EQ(complaint, gone);
    EXPECT_EQ(shows, std::vector<std::string>{"1 -1 0"});
    EXPECT_EQ(env.s.valid_nodes, std::vector<int>{0});
    // a node that answers ping but not the remote shell: listed, its PVM
    // state unknown, with the warning naming the remote shell
    shows.clear();
    EXPECT_TRUE(check_node(env.s, 2, &complaint));
    EXPECT_EQ(complaint,
              "The remote shell " + env.s.cfg.rsh +
                  " gave no answer from norsh2.\nIts PVM state is unknown: check RSH: in velsubmit.conf.\n");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].compare(0, 5, "2 -1 "), 0) << shows[0];

    // a refresh says it once, until the node answers again (this host is
    // left out: its listings would only cost time)
    env.s.valid_nodes = {1};
    shows.clear();
    EXPECT_EQ(refresh_node(env.s, 1), gone);
    EXPECT_EQ(refresh_node(env.s, 1), "");
    EXPECT_EQ(refresh_checked(env.s), "");
    EXPECT_EQ(std::count(shows.begin(), shows.end(), "1 -1 0"), 3);
    env.s.cfg.nodes[1] = "node2";
    EXPECT_EQ(refresh_node(env.s, 1), "");
    env.s.cfg.nodes[1] = "deadnode";
    EXPECT_EQ(refresh_node(env.s, 1), gone);
    // the finish watch passes on what the refresh says (the watch of this
    // host's own engine would look at the machine's processes, where another
    // test may run one: no node is this host here)
    complaint.clear();
    env.s.told_gone.clear();
    const std::string local = env.s.local_host;
    env.s.local_host = "not-one-of-the-nodes";
    EXPECT_FALSE(finish_watch_tick(env.s, &complaint));
    EXPECT_EQ(complaint, gone);
    env.s.local_host = local;

    // the row's buttons: refused with the message, PVM's console not run
    env.calls();
    for (auto action : {toggle_pvm, kill_pvm}) {
        shows.clear();
        act_result r = action(env.s, 1, true);
        EXPECT_EQ(r.status, ACT_FAILED);
        EXPECT_EQ(r.text, gone);
        EXPECT_EQ(shows, std::vector<std::string>{"1 -1 0"});
        EXPECT_EQ(consoles(), 0);
    }

    // the launch asks first, naming the node
    vel_test::write_file(env.jobs + "/h2o.inp", "deck\n");
    env.s.deck = env.jobs + "/h2o.inp";
    env.s.cfg.vel_path = kStandins + "/engine";
    act_result r = launch_job(env.s, 2, false);
    EXPECT_EQ(r.status, ACT_CONFIRM);
    EXPECT_EQ(r.text, gone + "Tasks the engine sends there cannot run.\n  Launch anyway?\n");
}

// The console messages reach the message box as readable lines.
TEST(SubmitCommandsShell, ConsoleMessages)
{
    action_env env;
    std::string deck = env.jobs + "/h2o.inp";
    EXPECT_EQ(console_messages(deck), "");
    std::string text;
    for (int i = 0; i < 30; i++) text += "line " + std::to_string(i) + "\n";
    vel_test::write_file(env.jobs + "/console-messages",
                         std::string("PVM is not running\0\xff\n", 21) + text);
    std::string shown = console_messages(deck);
    EXPECT_EQ(shown.compare(0, 22, "PVM is not running??\nl"), 0) << shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 20);
}

}  // namespace
