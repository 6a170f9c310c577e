// Writing files completely or not at all, on a scratch directory per test.
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "util/tests/test_users.h"

namespace {

class AtomicFile : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/vel_atomic_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    static std::string slurp(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void put(const std::string &p, const std::string &text) { std::ofstream(p) << text; }
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (struct dirent *e = d ? readdir(d) : nullptr)
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
        if (d) closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t mode_of(const std::string &p)
    {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0);
    }
    // Runs body in a child process; its exit status or signal.
    template <class F>
    static int in_child(F body)
    {
        pid_t pid = fork();
        if (pid == 0) {
            body();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

TEST_F(AtomicFile, NewFileGetsUmaskModeAndOldModeIsKept)
{
    const std::string p = path("out.plt");
    mode_t old = umask(027);
    FILE *f = atomic_file_open(p.c_str());
    umask(old);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(listing().size() == 1 && listing()[0] != "out.plt");  // only the temporary so far
    std::fputs("one\n", f);
    ASSERT_EQ(atomic_file_commit(f), 1);
    EXPECT_EQ(slurp(p), "one\n");
    EXPECT_EQ(mode_of(p), mode_t(0640));
    chmod(p.c_str(), 0604);
    ASSERT_EQ(atomic_file_write(p.c_str(), "two\n", 4), 1);
    EXPECT_EQ(slurp(p), "two\n");
    EXPECT_EQ(mode_of(p), mode_t(0604));
    EXPECT_EQ(listing(), std::vector<std::string>{"out.plt"});
}

TEST_F(AtomicFile, AbortAndFailedWritesKeepTheOldFileAndLeaveNothingBeside)
{
    const std::string p = path("job.chelp");
    put(p, "old\n");
    FILE *f = atomic_file_open(p.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("half", f);
    atomic_file_abort(f);
    EXPECT_EQ(slurp(p), "old\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"job.chelp"});
    // A write that runs out of room: the file-size limit makes it fail the way
    // a full disk does, in a child so the limit stays there.
    int status = in_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        getrlimit(RLIMIT_FSIZE, &rl);
        rl.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &rl);
        FILE *g = atomic_file_open(p.c_str());
        if (!g) _exit(2);
        std::string big(100000, 'x');
        std::fwrite(big.data(), 1, big.size(), g);
        _exit(atomic_file_commit(g) == 0 ? 0 : 3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(p), "old\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"job.chelp"});
}

TEST_F(AtomicFile, RefusesWhatCannotBeReplaced)
{
    EXPECT_EQ(atomic_file_open(nullptr), nullptr);
    EXPECT_EQ(atomic_file_open(""), nullptr);
    EXPECT_EQ(atomic_file_open(dir.c_str()), nullptr);  // a directory
    EXPECT_EQ(atomic_file_open(path("nodir/x").c_str()), nullptr);
    EXPECT_EQ(atomic_file_write(path("nodir/x").c_str(), "y", 1), 0);
    EXPECT_EQ(atomic_file_commit(stdout), 0);  // not one of ours: untouched
    EXPECT_TRUE(listing().empty());
}

TEST_F(AtomicFile, SymbolicLinkTargetIsReplacedAndLinkKept)
{
    const std::string target = path("real.plt"), link = path("link.plt");
    put(target, "old\n");
    chmod(target.c_str(), 0600);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(atomic_file_write(link.c_str(), "new\n", 4), 1);
    struct stat lst;
    ASSERT_EQ(lstat(link.c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(slurp(target), "new\n");
    EXPECT_EQ(mode_of(target), mode_t(0600));
    EXPECT_EQ(listing(), (std::vector<std::string>{"link.plt", "real.plt"}));
}

// A relative link names its target from the link's own directory, never
// from the working directory: a save, an append and a read through it all
// reach the file beside the link.
TEST_F(AtomicFile, RelativeLinksLeadFromTheirOwnDirectory)
{
    char here[] = "/tmp/vel_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(here), nullptr);
    char *was = getcwd(nullptr, 0);
    ASSERT_NE(was, nullptr);
    ASSERT_EQ(chdir(here), 0);
    put(path("real.plt"), "old\n");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    put(path("sub/real.plt"), "deeper\n");
    ASSERT_EQ(symlink("real.plt", path("link.plt").c_str()), 0);
    ASSERT_EQ(symlink("../real.plt", path("sub/up.plt").c_str()), 0);
    EXPECT_EQ(atomic_file_write(path("link.plt").c_str(), "new\n", 4), 1);
    EXPECT_EQ(slurp(path("real.plt")), "new\n");
    int fd = append_file_open(path("sub/up.plt").c_str());
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
        EXPECT_EQ(write(fd, "more\n", 5), 5);
        close(fd);
    }
    EXPECT_EQ(slurp(path("real.plt")), "new\nmore\n");
    FILE *f = read_file_fopen(path("sub/up.plt").c_str());
    char line[16] = {0};
    EXPECT_TRUE(f && std::fgets(line, sizeof line, f));
    if (f) std::fclose(f);
    EXPECT_STREQ(line, "new\n");
    EXPECT_EQ(slurp(path("sub/real.plt")), "deeper\n");
    // nothing went to the working directory
    struct stat st;
    EXPECT_NE(lstat((std::string(here) + "/real.plt").c_str(), &st), 0);
    EXPECT_EQ(chdir(was), 0);
    std::free(was);
    std::system(("rm -rf '" + std::string(here) + "'").c_str());
}

// Outside directories others write the reading rule refuses only what is
// no regular file: a FIFO of the user's own is not waited on.
TEST_F(AtomicFile, ReadingRefusesWhatIsNoRegularFile)
{
    const std::string fifo = path("fifo"), plain = path("plain");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    put(plain, "text\n");
    const char *why = nullptr;
    alarm(vel_test::kHangSeconds);
    EXPECT_EQ(read_file_open(fifo.c_str(), &why), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(why, "it is not a regular file");
    EXPECT_EQ(read_file_fopen(dir.c_str(), &why), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_STREQ(why, "it is a directory");
    EXPECT_EQ(read_file_open(path("missing").c_str(), &why), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(read_file_open("", &why), -1);
    EXPECT_EQ(read_file_open(nullptr), -1);
    alarm(0);
    int fd = read_file_open(plain.c_str(), &why);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(why, nullptr);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    close(fd);
}

TEST_F(AtomicFile, SignalRemovesTheTemporaries)
{
    const std::string p = path("grid.plt");
    put(p, "old\n");
    // The installed handler removes the temporaries and ends the program with
    // the signal's default action.
    for (int sig : {SIGTERM, SIGINT}) {
        int status = in_child([&] {
            atomic_file_install_signal_cleanup();
            FILE *a = atomic_file_open(p.c_str());
            FILE *b = atomic_file_open(path("other.plt").c_str());
            if (!a || !b) _exit(2);
            std::fputs("partial", a);
            std::fflush(a);
            raise(sig);
            _exit(3);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(slurp(p), "old\n");
        EXPECT_EQ(listing(), std::vector<std::string>{"grid.plt"});
    }
    // A program's own handler calls the removal and ends as it likes.
    int status = in_child([&] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = [](int) {
            atomic_file_remove_temporaries();
            _exit(7);
        };
        sigaction(SIGTERM, &sa, nullptr);
        atomic_file_install_signal_cleanup();  // leaves the program's handler alone
        if (!atomic_file_open(p.c_str())) _exit(2);
        raise(SIGTERM);
        _exit(3);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(listing(), std::vector<std::string>{"grid.plt"});
}

TEST_F(AtomicFile, ManyFilesOpenAtOnce)
{
    std::vector<FILE *> files;
    for (int i = 0; i < 20; i++) {
        files.push_back(atomic_file_open(path("f" + std::to_string(i)).c_str()));
        ASSERT_NE(files.back(), nullptr);
        std::fprintf(files.back(), "%d\n", i);
    }
    for (int i = 0; i < 20; i++) {
        if (i % 2) {
            ASSERT_EQ(atomic_file_commit(files[size_t(i)]), 1);
        } else {
            atomic_file_abort(files[size_t(i)]);
        }
    }
    std::vector<std::string> names = listing();
    ASSERT_EQ(names.size(), 10u);
    for (int i = 1; i < 20; i += 2) EXPECT_EQ(slurp(path("f" + std::to_string(i))), std::to_string(i) + "\n");
}

}  // namespace

namespace {
std::vector<std::string> temporaries_of(const std::vector<std::string> &names, const std::string &base)
{
    std::vector<std::string> out;
    for (const std::string &n : names)
        if (n.size() == base.size() + 10 && n.compare(0, base.size() + 4, base + ".tmp") == 0)
            out.push_back(n);
    return out;
}
}  // namespace

// A writer killed outright cannot clean up; the next save of the same file
// removes its leftover, but never a temporary a live writer still holds, nor
// anything that only looks like one.
TEST_F(AtomicFile, LeftoversOfKilledWritersGoWithTheNextSave)
{
    const std::string p = path("grid.plt");
    put(p, "old\n");
    int status = in_child([&] {
        FILE *f = atomic_file_open(p.c_str());
        if (!f) _exit(2);
        std::fputs("partial", f);
        std::fflush(f);
        raise(SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(temporaries_of(listing(), "grid.plt").size(), 1u);

    // look-alikes: another target's leftover, a short suffix, a planted link
    put(path("other.plt.tmpABCdef"), "x");
    put(path("grid.plt.tmp12345"), "x");
    put(path("victim"), "keep\n");
    ASSERT_EQ(symlink(path("victim").c_str(), path("grid.plt.tmpLINKED").c_str()), 0);

    // a live writer in another process holds its temporary
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t holder = fork();
    if (holder == 0) {
        FILE *f = atomic_file_open(p.c_str());
        char c = f ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        if (read(go[0], &c, 1) < 0) _exit(2);
        _exit(f ? atomic_file_commit(f) == 1 ? 0 : 4 : 3);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // and one of this process
    FILE *mine = atomic_file_open(p.c_str());
    ASSERT_NE(mine, nullptr);
    std::fputs("mine\n", mine);

    ASSERT_EQ(atomic_file_write(p.c_str(), "new\n", 4), 1);
    EXPECT_EQ(slurp(p), "new\n");
    // the two live temporaries stay, the killed writer's is gone
    std::vector<std::string> names = listing();
    EXPECT_EQ(temporaries_of(names, "grid.plt").size(), 3u);  // two live ones and the link
    for (const char *kept : {"other.plt.tmpABCdef", "grid.plt.tmp12345", "grid.plt.tmpLINKED", "victim"})
        EXPECT_NE(std::find(names.begin(), names.end(), kept), names.end()) << kept;
    EXPECT_EQ(slurp(path("victim")), "keep\n");

    ASSERT_EQ(write(go[1], "g", 1), 1);
    int hs = 0;
    ASSERT_EQ(waitpid(holder, &hs, 0), holder);
    EXPECT_TRUE(WIFEXITED(hs) && WEXITSTATUS(hs) == 0) << hs;
    ASSERT_EQ(atomic_file_commit(mine), 1);
    EXPECT_EQ(slurp(p), "mine\n");
    EXPECT_EQ(temporaries_of(listing(), "grid.plt"), std::vector<std::string>{"grid.plt.tmpLINKED"});
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

namespace {

// A sticky directory every user writes (like /tmp) and, beside it, the
// program user's own directory with the file a planted link aims at.
class SharedDirectory : public ::testing::Test {
protected:
    std::string shared, home, victim;
    void SetUp() override
    {
        if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
        shared = vel_test::make_shared_dir();
        ASSERT_FALSE(shared.empty());
        home = shared + "/home";
        ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(chown(home.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
        victim = home + "/mine";
        std::ofstream(victim) << "precious\n";
        ASSERT_EQ(chown(victim.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    }
    void TearDown() override { vel_test::remove_shared_dir(shared); }
    static std::string slurp(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A link made by uid at where, to victim.
    void link_by(uid_t uid, const std::string &where)
    {
        ASSERT_EQ(vel_test::as_user(uid, [&] { return symlink(victim.c_str(), where.c_str()) == 0 ? 0 : 1; }),
                  0);
    }
};

// Each way of writing, through a link another user planted in the shared
// directory: refused (ELOOP), the victim untouched, the link left alone.
TEST_F(SharedDirectory, AnotherUsersLinkIsNeverFollowed)
{
    using writer = int (*)(const std::string &);
    const struct {
        const char *name;
        writer write;
    } ways[] = {
        {"replace",
         [](const std::string &p) { return atomic_file_write(p.c_str(), "new\n", 4) == 1 ? 0 : errno; }},
        {"open",
         [](const std::string &p) {
             FILE *f = atomic_file_open(p.c_str());
             if (!f) return errno;
             atomic_file_abort(f);
             return 0;
         }},
        {"append",
         [](const std::string &p) {
             int fd = append_file_open(p.c_str());
             if (fd < 0) return errno;
             bool ok = write(fd, "new\n", 4) == 4;
             close(fd);
             return ok ? 0 : 99;
         }},
    };
    for (const auto &w : ways) {
        const std::string planted = shared + "/" + w.name + "-ep.grid";
        link_by(vel_test::kOtherUser, planted);
        EXPECT_EQ(vel_test::as_user(vel_test::kTestUser, [&] { return w.write(planted); }), ELOOP) << w.name;
        EXPECT_EQ(slurp(victim), "precious\n") << w.name;
        struct stat lst;
        EXPECT_TRUE(lstat(planted.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) << w.name;
    }
}

// The user's own link in the shared directory, and another user's link in
// a directory only the user writes, are followed as before.
TEST_F(SharedDirectory, OwnLinksAndLinksInPrivateDirectoriesAreFollowed)
{
    const std::string own = shared + "/own.grid", privately = home + "/other.grid";
    link_by(vel_test::kTestUser, own);
    ASSERT_EQ(symlink(victim.c_str(), privately.c_str()), 0);
    ASSERT_EQ(lchown(privately.c_str(), vel_test::kOtherUser, vel_test::kOtherUser), 0);
    EXPECT_EQ(vel_test::as_user(vel_test::kTestUser,
                                [&] { return atomic_file_write(own.c_str(), "one\n", 4) == 1 ? 0 : 1; }),
              0);
    EXPECT_EQ(slurp(victim), "one\n");
    EXPECT_EQ(vel_test::as_user(vel_test::kTestUser,
                                [&] {
                                    int fd = append_file_open(privately.c_str());
                                    bool ok = fd >= 0 && write(fd, "two\n", 4) == 4;
                                    if (fd >= 0) close(fd);
                                    return ok ? 0 : 1;
                                }),
              0);
    EXPECT_EQ(slurp(victim), "one\ntwo\n");
}

TEST_F(SharedDirectory, AppendMakesNewFilesAndRefusesWhatIsNoFile)
{
    const std::string fresh = shared + "/console-messages", fifo = shared + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_EQ(chmod(fifo.c_str(), 0666), 0);
    EXPECT_EQ(
        vel_test::as_user(vel_test::kTestUser,
                          [&] {
                              int fd = append_file_open(fresh.c_str());
                              if (fd < 0 || write(fd, "a\n", 2) != 2) return 1;
                              close(fd);
                              fd = append_file_open(fresh.c_str());
                              if (fd < 0 || write(fd, "b\n", 2) != 2) return 2;
                              if (fcntl(fd, F_GETFD) != FD_CLOEXEC) return 3;
                              close(fd);
                              if (append_file_open(fifo.c_str()) >= 0 || errno != EINVAL) return 4;
                              if (append_file_open(shared.c_str()) >= 0) return 5;
                              if (append_file_open((shared + "/no/such").c_str()) >= 0 || errno != ENOENT)
                                  return 6;
                              return 0;
                          }),
        0);
    EXPECT_EQ(slurp(fresh), "a\nb\n");
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, vel_test::kTestUser);
}

// A kept result is taken only from the user's own file in a directory
// nobody else writes.
TEST_F(SharedDirectory, FilesOthersCouldHavePutThereAreDistrusted)
{
    const std::string theirs = home + "/theirs", in_shared = shared + "/mine", link = home + "/link";
    std::ofstream(theirs) << "x\n";
    ASSERT_EQ(chown(theirs.c_str(), vel_test::kOtherUser, vel_test::kOtherUser), 0);
    std::ofstream(in_shared) << "x\n";
    ASSERT_EQ(chown(in_shared.c_str(), vel_test::kTestUser, vel_test::kTestUser), 0);
    ASSERT_EQ(vel_test::as_user(vel_test::kTestUser, [&] { return symlink(theirs.c_str(), link.c_str()); }),
              0);
    const struct {
        std::string path;
        const char *why;
    } cases[] = {
        {victim, nullptr},
        {theirs, "it is another user's file"},
        {link, "it is another user's file"},
        {in_shared, "other users can write its directory"},
        {home + "/missing", "it cannot be examined"},
    };
    for (const auto &c : cases) {
        int got = vel_test::as_user(vel_test::kTestUser, [&] {
            const char *why = distrust_file(c.path.c_str());
            return !why ? 0 : std::strcmp(why, c.why ? c.why : "") == 0 ? 1 : 2;
        });
        EXPECT_EQ(got, c.why ? 1 : 0) << c.path;
    }
}

// What another user planted in the shared directory is not read: no wait
// on a FIFO, no link of theirs followed, no file of theirs taken. The
// user's own file and link there, and root's file, are read.
TEST_F(SharedDirectory, ReadingTakesOnlyTheUsersOwnOrRootsFiles)
{
    for (const auto &c : vel_test::kPlantedCases) {
        const int err = c.err;
        const std::string at = shared + "/b-den.grid";
        ASSERT_TRUE(vel_test::plant(c.kind, at, "theirs\n", victim));
        int got = vel_test::as_user(vel_test::kTestUser, [&] {
            alarm(vel_test::kHangSeconds);
            const char *why = nullptr;
            FILE *f = read_file_fopen(at.c_str(), &why);
            if (f) return 1;
            if (errno != err) return 2;
            return why && std::strcmp(why, c.why) == 0 ? 0 : 3;
        });
        EXPECT_EQ(got, 0) << vel_test::plant_name(c.kind);
    }
    // another user's link in a private directory leads to the user's own
    // file, and may be followed; a link of the user's own to a file another
    // user has in the shared directory is not
    const std::string own = shared + "/own", roots = shared + "/roots", own_link = shared + "/own-link",
                      private_link = home + "/their-link", to_theirs = home + "/to-theirs";
    std::ofstream(roots) << "root's\n";
    ASSERT_TRUE(vel_test::plant(vel_test::PLANT_FILE, shared + "/theirs", "theirs\n", ""));
    ASSERT_EQ(symlink(victim.c_str(), private_link.c_str()), 0);
    ASSERT_EQ(lchown(private_link.c_str(), vel_test::kOtherUser, vel_test::kOtherUser), 0);
    int got = vel_test::as_user(vel_test::kTestUser, [&] {
        alarm(vel_test::kHangSeconds);
        std::FILE *f = std::fopen(own.c_str(), "w");
        if (!f || std::fputs("mine\n", f) < 0 || std::fclose(f) != 0) return 1;
        if (symlink(victim.c_str(), own_link.c_str()) != 0) return 2;
        if (symlink((shared + "/theirs").c_str(), to_theirs.c_str()) != 0) return 3;
        for (const std::string &p : {own, roots, own_link, private_link}) {
            int fd = read_file_open(p.c_str());
            if (fd < 0) return 4;
            close(fd);
        }
        return read_file_open(to_theirs.c_str()) < 0 && errno == EPERM ? 0 : 5;
    });
    EXPECT_EQ(got, 0);
}

// A colleague's own directory, which only they may write, is not shared: a
// file of theirs there is read, and so is a link of theirs to it. Once the
// directory is sticky or group or world may write it, the same file is
// refused, as another user's. What is no regular file is refused in both.
TEST_F(SharedDirectory, AColleaguesOwnDirectoryIsNoSharedOne)
{
    const std::string colleague = shared + "/colleague";
    ASSERT_EQ(mkdir(colleague.c_str(), 0755), 0);
    ASSERT_EQ(chown(colleague.c_str(), vel_test::kOtherUser, vel_test::kOtherUser), 0);
    const std::string file = colleague + "/mol.vlb", link = colleague + "/link.vlb",
                      fifo = colleague + "/fifo";
    ASSERT_TRUE(vel_test::plant(vel_test::PLANT_FILE, file, "theirs\n", ""));
    ASSERT_TRUE(vel_test::plant(vel_test::PLANT_LINK, link, "", file));
    ASSERT_TRUE(vel_test::plant(vel_test::PLANT_FIFO, fifo, "", ""));
    const struct {
        mode_t mode;
        bool read;
    } cases[] = {{0755, true},  {0555, true},   {0775, false}, {0757, false},
                 {0777, false}, {01777, false}, {01755, false}};
    for (const auto &c : cases) {
        ASSERT_EQ(chmod(colleague.c_str(), c.mode), 0);
        for (const std::string &p : {file, link}) {
            int got = vel_test::as_user(vel_test::kTestUser, [&] {
                alarm(vel_test::kHangSeconds);
                const char *why = nullptr;
                std::string text;
                if (read_file_text(p.c_str(), text, &why) == 0) return text == "theirs\n" ? 0 : 1;
                if (errno != EPERM && errno != ELOOP) return 2;
                return std::strcmp(why, errno == EPERM ? "it is another user's file"
                                                       : "it is a link other users may have put there") == 0
                           ? 3
                           : 4;
            });
            EXPECT_EQ(got, c.read ? 0 : 3) << std::oct << c.mode << " " << p;
        }
        EXPECT_EQ(vel_test::as_user(vel_test::kTestUser,
                                    [&] {
                                        alarm(vel_test::kHangSeconds);
                                        return read_file_open(fifo.c_str()) < 0 && errno == EINVAL ? 0 : 1;
                                    }),
                  0)
            << std::oct << c.mode;
    }
}

// A file the user names is read where it is, whoever's it is, when it is a
// regular file; what is no regular file is refused without a wait.
TEST_F(SharedDirectory, NamedFilesAreReadWhereTheyAreUnlessNoRegularFile)
{
    for (const auto &c : vel_test::kPlantedCases) {
        const std::string at = shared + "/named.out";
        ASSERT_TRUE(vel_test::plant(c.kind, at, "theirs\n", victim));
        const bool regular = c.kind == vel_test::PLANT_FILE || c.kind == vel_test::PLANT_LINK ||
                             c.kind == vel_test::PLANT_SPARSE;
        int got = vel_test::as_user(vel_test::kTestUser, [&] {
            alarm(vel_test::kHangSeconds);
            const char *why = nullptr;
            FILE *f = named_file_fopen(at.c_str(), &why);
            if (!f) {
                if (regular) return 1;
                const bool dir = c.kind == vel_test::PLANT_DIR;
                return errno == (dir ? EISDIR : EINVAL) && read_refused_by_rule(errno) &&
                               std::strcmp(why, dir ? "it is a directory" : "it is not a regular file") == 0
                           ? 0
                           : 2;
            }
            char line[16] = "";
            const bool text = std::fgets(line, sizeof line, f) != nullptr;
            std::fclose(f);
            if (!regular) return 3;
            const char *want = c.kind == vel_test::PLANT_LINK ? "precious\n" : "theirs\n";
            return text && std::strcmp(line, want) == 0 ? 0 : 4;
        });
        EXPECT_EQ(got, 0) << vel_test::plant_name(c.kind);
    }
}

TEST(DirWritableByOthers, TellsSharedFromPrivateDirectories)
{
    char tmpl[] = "/tmp/vel_private_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string d = tmpl;
    const struct {
        mode_t mode;
        int shared;
    } cases[] = {{0700, 0}, {0755, 0}, {0775, 1}, {0757, 1}, {01777, 1}};
    for (const auto &c : cases) {
        ASSERT_EQ(chmod(d.c_str(), c.mode), 0);
        EXPECT_EQ(dir_writable_by_others(d.c_str()), c.shared) << std::oct << c.mode;
    }
    EXPECT_EQ(dir_writable_by_others((d + "/missing").c_str()), 1);
    if (vel_test::can_switch_users()) {
        ASSERT_EQ(chmod(d.c_str(), 0755), 0);
        ASSERT_EQ(chown(d.c_str(), vel_test::kOtherUser, vel_test::kOtherUser), 0);
        EXPECT_EQ(dir_writable_by_others(d.c_str()), 1);  // someone else's
    }
    rmdir(tmpl);
}

}  // namespace
