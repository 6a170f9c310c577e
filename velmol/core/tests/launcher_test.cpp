// Child processes: the launcher with real children run by /bin/sh.
#include "velmol/core/launcher.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace velmol;

namespace {

bool state_gone_or_not_zombie(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", pid);
    FILE *f = fopen(path, "r");
    if (!f) return true;
    char line[128];
    bool zombie = false;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "State:", 6) == 0) zombie = strchr(line + 6, 'Z') != nullptr;
    fclose(f);
    return !zombie;
}

// A process that has ended takes a moment to leave the process table; the
// bound only turns a hang into a failure.
void wait_until_dead(int pid)
{
    for (int i = 0; i < 4000 && process_alive(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(Launcher, ChildReadsInputAndAnswers)
{
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app("read a; read b; echo \"got:$a+$b\"", &rfd, &wfd);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(write_child_text(wfd, "first\nsecond\n"), 13);
    close(wfd);
    char buf[64];
    ASSERT_EQ(get_line(rfd, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "got:first+second");
    EXPECT_EQ(get_line(rfd, buf, sizeof buf), 0);  // end of file
    close(rfd);
    wait_until_dead(pid);
    EXPECT_EQ(process_alive(pid), 0);
    EXPECT_TRUE(state_gone_or_not_zombie(pid));
}

TEST(Launcher, ChildThatExitsAtOnceAndMissingProgram)
{
    for (const char *cmd : {"exit 3", "/nonexistent/program-xyz --flag"}) {
        int rfd = -1, wfd = -1;
        int pid = launch_ext_app(cmd, &rfd, &wfd);
        ASSERT_GT(pid, 0) << cmd;
        char buf[32];
        EXPECT_EQ(get_line(rfd, buf, sizeof buf), 0) << cmd;
        close(rfd);
        close(wfd);
        wait_until_dead(pid);
        EXPECT_EQ(process_alive(pid), 0) << cmd;
        EXPECT_TRUE(state_gone_or_not_zombie(pid)) << cmd;
    }
}

TEST(Launcher, ChildThatNeverAnswersIsKilledAndReaped)
{
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app("exec sleep 30", &rfd, &wfd);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(process_alive(pid), 1);  // alive from the fork on, whatever its state
    EXPECT_EQ(kill_ext_app(pid), 1);
    EXPECT_EQ(process_alive(pid), 0);
    EXPECT_TRUE(state_gone_or_not_zombie(pid));
    EXPECT_EQ(kill_ext_app(pid), 0);  // gone: the system refuses
    close(rfd);
    close(wfd);
}

// The shell runs a program as its own child unless it execs it: killing the
// launched process ends that program too, so nothing is left running alone.
TEST(Launcher, KillEndsWhatTheShellStarted)
{
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app("sleep 30 & echo $!; sleep 31; echo never\n", &rfd, &wfd);
    ASSERT_GT(pid, 0);
    char buf[32];
    ASSERT_GT(get_line(rfd, buf, sizeof buf), 0);
    int background = std::atoi(buf);
    ASSERT_GT(background, 0);
    EXPECT_EQ(process_alive(background), 1);
    EXPECT_EQ(kill_ext_app(pid), 1);
    EXPECT_EQ(process_alive(pid), 0);
    // the killed programs are the system's to reap now
    wait_until_dead(background);
    EXPECT_EQ(process_alive(background), 0);
    // the child's output ends: no one holds the pipe any more
    EXPECT_EQ(get_line(rfd, buf, sizeof buf), 0);
    close(rfd);
    close(wfd);
}

TEST(Launcher, BadProcessIds)
{
    EXPECT_EQ(process_alive(0), 0);
    EXPECT_EQ(process_alive(-5), 0);
    EXPECT_EQ(process_alive(999999999), 0);
    EXPECT_EQ(kill_ext_app(0), 0);
    EXPECT_EQ(kill_ext_app(-1), 0);
}

TEST(Launcher, OutputInPieces)
{
    // Blocking descriptor: the pieces join into one line, whenever the
    // second piece comes (the child writes it once it has read its input).
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app("printf abc; read go; printf 'def\\n'; printf tail", &rfd, &wfd);
    ASSERT_GT(pid, 0);
    std::thread later([wfd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        write_child_text(wfd, "go\n");
        close(wfd);
    });
    char buf[32];
    EXPECT_EQ(get_line(rfd, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "abcdef");
    later.join();
    ASSERT_EQ(get_line(rfd, buf, sizeof buf), 4);  // last line without line feed
    EXPECT_STREQ(buf, "tail");
    EXPECT_EQ(get_line(rfd, buf, sizeof buf), 0);
    close(rfd);
    wait_until_dead(pid);
    EXPECT_TRUE(state_gone_or_not_zombie(pid));
}

TEST(Launcher, LineEndingsAndBufferBound)
{
    struct Case {
        const char *printf_arg;  // printf format handed to the child
        int size;                // caller's buffer
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"abc\\r\\n", 64, {"abc", ""}},
        {"a\\0b\\n", 64, {"a", "b"}},
        {"0123456789XYZ\\nnext\\n", 6, {"01234", "next"}},
        {"\\n\\nz", 8, {"", "", "z"}},
    };
    for (const Case &c : cases) {
        int rfd = -1, wfd = -1;
        std::string cmd = std::string("printf '") + c.printf_arg + "'";
        int pid = launch_ext_app(cmd.c_str(), &rfd, &wfd);
        ASSERT_GT(pid, 0);
        close(wfd);
        char buf[80];
        memset(buf, 'Q', sizeof buf);
        for (const std::string &want : c.lines) {
            int n = get_line(rfd, buf, c.size);
            EXPECT_EQ(n, (int)want.size()) << c.printf_arg;
            EXPECT_EQ(std::string(buf), want) << c.printf_arg;
            EXPECT_EQ(buf[c.size], 'Q') << "wrote past the buffer";
        }
        EXPECT_EQ(get_line(rfd, buf, c.size), 0);
        close(rfd);
        wait_until_dead(pid);
    }
}

TEST(Launcher, WriteToClosedPipeIsAnErrorNotADeath)
{
    int rfd = -1, wfd = -1;
    int pid = launch_ext_app("exit 0", &rfd, &wfd);
    ASSERT_GT(pid, 0);
    char buf[8];
    EXPECT_EQ(get_line(rfd, buf, sizeof buf), 0);  // the child has gone
    wait_until_dead(pid);
    std::string big(200000, 'x');
    EXPECT_EQ(write_child(wfd, big.data(), big.size()), -1);
    close(wfd);
    close(rfd);
}

TEST(Launcher, LaterChildrenDoNotHoldEarlierPipes)
{
    // cat ends when its input is closed, even while a second child lives.
    int r1, w1, r2, w2;
    int p1 = launch_ext_app("cat", &r1, &w1);
    int p2 = launch_ext_app("exec sleep 300", &r2, &w2);
    ASSERT_GT(p1, 0);
    ASSERT_GT(p2, 0);
    write_child_text(w1, "line\n");
    close(w1);
    char buf[16];
    EXPECT_EQ(get_line(r1, buf, sizeof buf), 4);
    EXPECT_EQ(get_line(r1, buf, sizeof buf), 0);
    // the end came while the second child still ran: it held no end of cat's pipes
    EXPECT_EQ(process_alive(p2), 1);
    EXPECT_EQ(kill_ext_app(p2), 1);
    close(r1);
    close(r2);
    close(w2);
    wait_until_dead(p1);
}

TEST(Launcher, FileNamesAreOneShellWordAndNeverRun)
{
    char dir[] = "/tmp/vel_launcher_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // The shell runs in the directory, so an injected command would make
    // the marker there.
    const std::string marker = std::string(dir) + "/INJECTED";
    const std::string names[] = {
        "plain.out",
        "with space.out",
        "it's.out",
        "double\"quote.out",
        "$(touch INJECTED).out",
        "`touch INJECTED`.out",
        "semi;touch INJECTED;.out",
        "back\\slash $HOME.out",
        "'; touch INJECTED; '",
        "-n",
    };
    for (const std::string &name : names) {
        std::string path = std::string(dir) + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << name;
        fputs("content\n", f);
        fclose(f);

        std::string cmd = "cd " + shell_quote(dir) + " && printf '%s\\n' " + shell_quote(name.c_str()) +
                          " && cat ./" + shell_quote(name.c_str());
        int rfd, wfd;
        int pid = launch_ext_app(cmd.c_str(), &rfd, &wfd);
        ASSERT_GT(pid, 0);
        close(wfd);
        char buf[512];
        int n = get_line(rfd, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n), name);
        n = get_line(rfd, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n), "content") << name;
        close(rfd);
        wait_until_dead(pid);
        struct stat st;
        EXPECT_NE(stat(marker.c_str(), &st), 0) << "command ran for " << name;
        unlink(path.c_str());
    }
    rmdir(dir);
}

TEST(Launcher, QuoteForms)
{
    struct {
        const char *in, *out;
    } cases[] = {
        {"", "''"}, {"a b", "'a b'"}, {"it's", "'it'\\''s'"}, {"''", "''\\'''\\'''"}, {"$x`y`", "'$x`y`'"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(shell_quote(c.in), c.out);
        char small[4], big[64];
        EXPECT_EQ(shell_quote_buf(c.in, big, sizeof big), (int)strlen(c.out));
        EXPECT_STREQ(big, c.out);
        if (strlen(c.out) >= sizeof small) {
            EXPECT_EQ(shell_quote_buf(c.in, small, sizeof small), -1);
            EXPECT_STREQ(small, "");
        }
    }
}

TEST(Launcher, EveryStateButZombieAndDeadIsAlive)
{
    struct {
        const char *text;
        int alive;
    } cases[] = {
        {"Name:\tsleep\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t12\n", 1},
        {"Name:\tx\nState:\tR (running)\n", 1},
        {"Name:\tx\nState:\tD (disk sleep)\n", 1},
        {"Name:\tx\nState:\tT (stopped)\n", 1},
        {"Name:\tx\nState:\tt (tracing stop)\n", 1},
        {"Name:\tx\nState:\tI (idle)\n", 1},
        {"Name:\tx\nState:\tZ (zombie)\n", 0},
        {"Name:\tx\nState:\tX (dead)\n", 0},
        {"Name:\tx\nTgid:\t5\n", 0},
        {"State:\t\n", 0},
        {"", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(status_text_alive(c.text), c.alive) << c.text;
    EXPECT_EQ(status_text_alive(nullptr), 0);
}

// A parent waiting in vfork sleeps uninterruptibly (state D) until its child
// execs or ends: a real process in state D, as a child is for a moment
// while it exits.
TEST(Launcher, AProcessInDiskSleepIsAlive)
{
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        close(go[1]);
        pid_t c = vfork();
        if (c == 0) {
            char b;
            ssize_t r = read(go[0], &b, 1);  // holds the vfork parent in state D
            _exit(r == 1 ? 0 : 1);
        }
        _exit(0);
    }
    close(go[0]);
    char path[64], state = 0;
    snprintf(path, sizeof path, "/proc/%d/stat", (int)parent);
    for (int i = 0; i < 4000 && state != 'D'; ++i) {
        FILE *f = fopen(path, "r");
        char buf[512] = {0};
        if (f) {
            size_t n = fread(buf, 1, sizeof buf - 1, f);
            buf[n] = 0;
            fclose(f);
        }
        const char *close_paren = strrchr(buf, ')');
        if (close_paren) state = close_paren[2];
        if (state != 'D') std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(state, 'D');
    EXPECT_EQ(process_alive((int)parent), 1);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    int st = 0;
    ASSERT_EQ(waitpid(parent, &st, 0), parent);
    EXPECT_EQ(process_alive((int)parent), 0);
}

TEST(Launcher, KillAsksFirstSoChildrenRemoveTheirFiles)
{
    // The first signal is SIGTERM, to the whole group: a program that
    // cleans up on it does so (its output ends once it has); one deaf to it
    // is killed after the grace all the same.
    char dir[] = "/tmp/vel_launcher_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string tmp = std::string(dir) + "/partial.tmp";
    // "ready" comes once the background program is sleep itself: a signal
    // that reached the forked shell before its exec would be taken by the
    // copy of the trap, and the sleep would stay
    std::string cmd =
        "trap 'rm -f " + tmp + "; exit 1' TERM; : > " + shell_quote(tmp.c_str()) +
        "; sleep 1000 & b=$!; until [ \"$(cat /proc/$b/comm 2>/dev/null)\" = sleep ]; do :; done;"
        " echo ready; wait";
    int rfd, wfd;
    int pid = launch_ext_app(cmd.c_str(), &rfd, &wfd);
    ASSERT_GT(pid, 0);
    char buf[16];
    ASSERT_EQ(get_line(rfd, buf, sizeof buf), 5);
    struct stat st;
    ASSERT_EQ(stat(tmp.c_str(), &st), 0);
    EXPECT_EQ(signal_ext_app(pid, SIGTERM), 1);
    EXPECT_EQ(get_line(rfd, buf, sizeof buf), 0);  // the shell and its sleep have gone
    EXPECT_NE(stat(tmp.c_str(), &st), 0) << "the temporary file was left";
    EXPECT_EQ(WEXITSTATUS(wait_ext_app(pid)), 1);  // ended by its trap
    for (int i = 0; i < 4000 && ext_app_group_alive(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ext_app_group_alive(pid), 0);
    close(rfd);
    close(wfd);

    pid = launch_ext_app("trap '' TERM; echo ready; sleep 1000", &rfd, &wfd);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(get_line(rfd, buf, sizeof buf), 5);
    EXPECT_EQ(kill_ext_app(pid), 1);
    EXPECT_EQ(process_alive(pid), 0);
    EXPECT_EQ(get_line(rfd, buf, sizeof buf), 0);  // the whole group has gone
    close(rfd);
    close(wfd);
    rmdir(dir);
}

TEST(Launcher, ChildrenOfTheCallerAreNotReapedHere)
{
    int rfd, wfd;
    int pid = launch_ext_app_reaped_by("exit 5", &rfd, &wfd, CALLER_REAPS);
    ASSERT_GT(pid, 0);
    char buf[8];
    EXPECT_EQ(get_line(rfd, buf, sizeof buf), 0);
    wait_until_dead(pid);  // reads the state only
    reap_ext_apps();
    EXPECT_EQ(wait_ext_app(pid), -1);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);  // still there for its own reaper
    EXPECT_EQ(WEXITSTATUS(st), 5);
    close(rfd);
    close(wfd);

    pid = launch_ext_app("exit 4", &rfd, &wfd);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WEXITSTATUS(wait_ext_app(pid)), 4);
    EXPECT_EQ(process_alive(pid), 0);
    close(rfd);
    close(wfd);
}

}  // namespace
