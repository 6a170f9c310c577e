// velsubmit's shell commands and the readers of their output: state codes,
// PVM order and process spreading, queue status lines (also under a
// comma-decimal locale), template filling, and hostile deck names run
// through the real shell against logging stand-ins.
#include "velsubmit/submit_commands.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "util/tests/test_files.h"

using namespace velsubmit;

namespace {

const std::string kStandins = VEL_TESTDATA_DIR "/velsubmit/standins";

std::string temp_dir(const char *tag) {
  std::string t = std::string("/tmp/vs") + tag + "XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  return mkdtemp(buf.data());
}

TEST(SubmitCommands, DeckNames) {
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

TEST(SubmitCommands, ReadingCommandOutput) {
  EXPECT_EQ(parse_ping_received("1 packets transmitted, 1 received, 0% packet loss, time 0ms\n"), 1);
  EXPECT_EQ(parse_ping_received("1 packets transmitted, 0 received, 100% packet loss\n"), 0);
  EXPECT_EQ(parse_ping_received(""), 0);  // unknown host: no summary line
  EXPECT_EQ(parse_leading_int("  3\n"), 3);
  EXPECT_EQ(parse_leading_int("x3"), 0);

  struct {
    int b, c, state;
  } pvm[] = {{0, 0, PVM_OFF}, {1, 1, PVM_ON}, {2, 0, PVM_TROUBLE}, {2, 1, PVM_TROUBLE},
             {1, 0, PVM_TROUBLE}, {0, 1, PVM_TROUBLE}};
  for (const auto &p : pvm) EXPECT_EQ(pvm_state_of(p.b, p.c), p.state) << p.b << " " << p.c;
}

TEST(SubmitCommands, JobStateAndTooltips) {
  std::string tip;
  EXPECT_EQ(job_state_of(true, "", "/scr/h2o.mos\n", true, "h2o.inp\nh2o.out\n", tip), JOB_OUTPUT_SCRATCH);
  EXPECT_EQ(tip, "/scr/h2o.mos\n-----------------\nh2o.inp\nh2o.out\n");
  EXPECT_EQ(job_state_of(true, "", "", true, "h2o.out\n", tip), JOB_OUTPUT);
  EXPECT_EQ(tip, "h2o.out\n");
  EXPECT_EQ(job_state_of(true, "", "/scr/h2o.mos\n", false, "", tip), JOB_SCRATCH);
  EXPECT_EQ(job_state_of(true, " 77 ? 00:00:01 vel_pvm.x\n", "/scr/h2o.mos\n", true, "x", tip), JOB_RUNNING);
  EXPECT_EQ(tip, " 77 ? 00:00:01 vel_pvm.x\n");
  // another node is never 3 or 4
  EXPECT_EQ(job_state_of(false, "", "/scr/h2o.mos\n", true, "h2o.out\n", tip), JOB_SCRATCH);
  EXPECT_EQ(job_state_of(false, "", "", true, "h2o.out\n", tip), JOB_NOTHING);
}

TEST(SubmitCommands, PvmOrderAndSpreading) {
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

TEST(SubmitCommands, QueueStatusLines) {
  status_line st;
  // the Part's eight fields
  ASSERT_TRUE(parse_status_line("   17 0.55500 h2o        user         r     12/15/2026 10:11:12     3", st));
  EXPECT_EQ(st.job_id, 17);
  EXPECT_DOUBLE_EQ(st.priority, 0.555);
  EXPECT_EQ(st.name, "h2o");
  EXPECT_EQ(st.state, "r");
  EXPECT_EQ(st.slots, 3);
  // Grid Engine's plain qstat puts the queue before the slots: no job line
  EXPECT_FALSE(parse_status_line("    1 0.55500 h2o  root  r  12/15/2026 10:11:12 all.q@host  1", st));
  // its qstat -f lists a running job under its queue in eight fields
  EXPECT_TRUE(parse_status_line("      1 0.55500 h2o        root         r     12/15/2026 10:11:12     1", st));
  for (const char *bad :
       {"queuename qtype resv/used/tot. load_avg arch states",
        "all.q@node1 BIP 0/1/8 0.01 lx-amd64",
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
TEST(SubmitCommands, QueueStatusUnderCommaLocale) {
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

TEST(SubmitCommands, TemplateFilling) {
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

  for (const char *ok : {"h2o", "h2o.opt-2_b", "A"}) EXPECT_TRUE(valid_job_name(ok)) << ok;
  for (const char *bad : {"", "a b", "x;rm", "$(id)", "`id`", "it's", "a/b"}) EXPECT_FALSE(valid_job_name(bad)) << bad;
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
}

TEST(SubmitCommands, QueueErrors) {
  std::string f =
      "all.q@node1   BIP 0/0/8 0.01 glinux\n"
      "bad.q@node1   BIP 0/0/8 0.01 glinux E\n"
      "other.q@node1 BIP 0/0/8 0.01 GLINUX    au\n";
  EXPECT_EQ(queue_errors(f, "all.q,bad.q,other.q"), "bad.q");
  EXPECT_EQ(queue_errors(f, "all.q"), "");
}

TEST(SubmitCommands, DirectoriesAndEngineRefused) {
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
  shell_env() {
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
  std::vector<std::string> calls() {
    std::vector<std::string> v;
    std::istringstream in(vel_test::read_file(log));
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    unlink(log.c_str());
    return v;
  }
};

bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

// A process that has ended (a zombie waiting for its reaper counts as ended).
bool alive(int pid) {
  std::string st = vel_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t p = st.rfind(')');
  return p != std::string::npos && p + 2 < st.size() && st[p + 2] != 'Z' && st[p + 2] != 'X';
}

// The words between < and > of a logged call.
std::vector<std::string> logged_args(const std::string &call) {
  std::vector<std::string> a;
  size_t p = call.find("> <");
  while (p != std::string::npos) {
    size_t b = p + 3, e = call.find("> <", b);
    a.push_back(call.substr(b, (e == std::string::npos ? call.size() - 1 : e) - b));
    p = e;
  }
  return a;
}

TEST(SubmitCommandsShell, HostileDeckNamesStayOneWord) {
  const char *names[] = {"a b", "it's", "$(touch PWNED)", "`touch PWNED2`", "-rf"};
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
    ASSERT_EQ(run_cmd(cmd_launch(env.cfg, deck, 2), 10000), 0);
    for (int i = 0; i < 500 && !exists(dir + "/" + job + ".out"); i++) usleep(10000);
    std::vector<std::string> calls = env.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "engine cwd=<" + dir + "> <-np> <3> <" + job + ">");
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

    EXPECT_FALSE(exists(dir + "/PWNED") || exists(dir + "/PWNED2") || exists("PWNED") || exists("PWNED2"));
  }
}

TEST(SubmitCommandsShell, DaemonFilesAndCounts) {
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

TEST(SubmitCommandsShell, RunnerBoundsAndTimeouts) {
  bool late = false;
  EXPECT_EQ(shell_cmd("printf 'a\\nb\\n'", 10000, &late), "a\nb\n");
  EXPECT_FALSE(late);
  EXPECT_EQ(shell_cmd("head -c 30000 /dev/zero | tr '\\0' x", 10000).size(), 10000u);
  // a command that never answers is ended, with its children
  std::string dir = temp_dir("slow");
  std::string mark = dir + "/child.pid";
  std::string out = shell_cmd("sleep 60 & echo $! > '" + mark + "'; wait", 300, &late);
  EXPECT_TRUE(late);
  int child = parse_leading_int(vel_test::read_file(mark));
  ASSERT_GT(child, 0);
  for (int i = 0; i < 200 && alive(child); i++) usleep(10000);
  EXPECT_FALSE(alive(child));
  EXPECT_EQ(run_cmd("sleep 60", 300, &late), -1);
  EXPECT_TRUE(late);
  EXPECT_EQ(run_cmd("exit 3", 10000, &late), 3);
  EXPECT_FALSE(late);
}

}  // namespace
