// Node control on the real PVM (Debian's console and daemon), run as an
// unprivileged user as a chemist would: Check shows it off, Toggle starts a
// daemon whose files exist, Toggle stops it and its files go, Repair and
// Reset leave nothing running.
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

std::string run_text(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

struct pvm_user_env {
  std::string user, uid, dir, pvm_tmp, conf, deck, ctl, rsh;
  pvm_user_env() {
    std::string ensure = kSource + "/tools/services/pvm_user.sh";
    user = run_text("'" + ensure + "' ensure");
    while (!user.empty() && user.back() == '\n') user.pop_back();
    uid = run_text("id -u '" + user + "'");
    while (!uid.empty() && uid.back() == '\n') uid.pop_back();
    char tmpl[] = "/tmp/vsrealpvmXXXXXX";
    dir = mkdtemp(tmpl);
    chmod(dir.c_str(), 0755);
    // configured values are single words: no blank here
    pvm_tmp = dir + "/pvmtmp";
    mkdir(pvm_tmp.c_str(), 0755);
    // The build tree may lie where the user cannot reach: copy what it runs.
    ctl = dir + "/velsubmit_nodectl";
    rsh = dir + "/local_rsh";
    int copied = system(("cp '" VEL_BINARY_DIR "/bin/velsubmit_nodectl' '" + ctl + "' && cp '" + kSource +
            "/tools/services/local_rsh' '" + rsh + "' && chmod 755 '" + ctl + "' '" + rsh + "' && chown '" +
            user + "' '" + pvm_tmp + "'")
               .c_str());
    EXPECT_EQ(copied, 0);
    conf = dir + "/velsubmit.conf";
    vel_test::write_file(conf, "$paths\nPVM: /usr/bin/pvm\nPVM_TMP: " + pvm_tmp + "\nRSH: " + rsh +
                                   "\nVEL_SCR: " + dir + "/scr\n$end\n$nodes\n" + local_host_name() +
                                   "\n$end\n");
    deck = dir + "/h2o.inp";
    vel_test::write_file(deck, "deck\n");
    chmod(conf.c_str(), 0644);
    chmod(deck.c_str(), 0644);
    stop();
  }
  ~pvm_user_env() { stop(); }
  void stop() {
    if (system(("'" + kSource + "/tools/services/pvm_user.sh' stop").c_str()) != 0) ADD_FAILURE();
  }

  // The node displays printed by one run of the actions, as "pvm job".
  std::vector<std::string> act(const std::string &actions) {
    std::string cmd = "runuser -u '" + user + "' -- env PVM_ROOT=/usr/lib/pvm3 'PVM_TMP=" + pvm_tmp +
                      "' 'PVM_RSH=" + rsh + "' HOME=/home/" + user + " '" + ctl + "' '" + conf + "' '" +
                      deck + "' " + actions + " 2>&1";
    std::istringstream in(run_text(cmd));
    std::vector<std::string> shows;
    std::string l;
    while (std::getline(in, l))
      if (l.compare(0, 5, "show ") == 0) shows.push_back(l.substr(7));
    return shows;
  }
  int daemons() {
    return parse_leading_int(run_text("ps -u " + uid + " -o stat=,comm= | grep -v '^Z' | grep -c pvmd"));
  }
  bool daemon_file() { return access((pvm_tmp + "/pvmd." + uid).c_str(), F_OK) == 0; }
};

TEST(RealPvm, CheckToggleRepairReset) {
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

}  // namespace
