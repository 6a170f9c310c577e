// velsubmit.conf: environment expansion, the $paths keys and their words,
// the node table with the local host first, refused node names, the execute
// tests and the start-up search for the file.
#include "velsubmit/submit_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "util/tests/test_files.h"

using namespace velsubmit;

namespace {

// mkdtemp rewrites the X's in its argument and returns that same array, so the name is copied into
// the returned string before tmpl goes out of scope. Each call makes a new directory, which keeps
// one test's files out of another's.
std::string temp_dir()
{
    char tmpl[] = "/tmp/vsconfXXXXXX";
    return mkdtemp(tmpl);
}

// Holds everything one read_conf call hands back. The out and err texts stay apart because refused
// nodes and failed execute tests are reported in out, while a file that cannot be opened is
// reported in err.
struct conf_run {
    submit_config cfg;
    std::string out, err;
    int rc = 0;
};

// Sends the text through a real file, since read_conf takes a path. The default host matches no
// node entry used here, so the table keeps its written order unless a test passes a host of its
// own.
conf_run read_text(const std::string &text, const std::string &host = "nohost")
{
    std::string dir = temp_dir();
    std::string path = dir + "/velsubmit.conf";
    vel_test::write_file(path, text);
    conf_run r;
    r.rc = read_conf(path.c_str(), host, r.cfg, r.out, r.err);
    return r;
}

TEST(SubmitConfig, EnvironmentExpansion)
{
    // The environment belongs to the whole process and outlasts a test, so each test sets the
    // variables its lines use, overwriting what the user's shell may have given.
    setenv("HOME", "/home/user", 1);
    unsetenv("NOPE");
    setenv("QSTAT", "/usr/bin/qstat", 1);
    // Where a blank or the newline ends the name, that character is dropped, so "$HOME" at the
    // line's end also loses its newline. With a later "/", the name looked up is "HOME x", which
    // is not set, and only "/y" is left. Only the first variable of a line is expanded, and a "$"
    // with no name after it stays as it is.
    struct {
        const char *line, *expanded;
    } cases[] = {
        {"PVM_TMP: $HOME/pvm\n", "PVM_TMP: /home/user/pvm\n"},
        {"PVM_TMP: $NOPE/tmp\n", "PVM_TMP: /tmp\n"},
        // the delimiter goes; what follows it is joined with a "/"
        {"RSH: $HOME ssh\n", "RSH: /home/user/ssh\n"},
        {"RSH: $HOME\n", "RSH: /home/user"},
        {"QUEUE_STAT_CMD: $QSTAT -f\n", "QUEUE_STAT_CMD: /usr/bin/qstat/-f\n"},
        // a "/" ends the name even after a blank
        {"VEL: $HOME x/y\n", "VEL: /y\n"},
        {"VEL: $HOME/a $HOME/b\n", "VEL: /home/user/a $HOME/b\n"},
        {"VEL: $ engine\n", "VEL: $ engine\n"},
        {"VEL: cost$\n", "VEL: cost$\n"},
        {"VEL: cost$", "VEL: cost$"},
        {"no dollar\n", "no dollar\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(replace_envars(c.line), c.expanded) << c.line;
}

TEST(SubmitConfig, PathKeysAndTheirWords)
{
    setenv("HOME", "/home/user", 1);
    // The sections may come in either order, and lines outside them are skipped. The text mixes
    // blank, tab and nothing after the colon, an empty value, surplus words, a CR LF end, an
    // indented key, a repeated key and a second $paths section.
    conf_run r = read_text(
        "ignored before\n"
        "$nodes\nalpha\n$end\n"
        "$paths\n"
        "VEL: /opt/bin/engine\n"
        "QUEUE_STAT_CMD: qstat -f -u\n"
        "RSH:ssh\n"
        "VEL_SCR:\t$HOME/scr\n"
        "PVM_TMP:\n"
        "LOGSIFT: /bin/logsift extra words\n"
        "COMPRESS: gzip\r\n"
        " SGE_SCRIPT: /indented/is/not/a/key\n"
        "PBS_SCRIPT: /first\n"
        "PBS_SCRIPT: /second\n"
        "$end\n"
        "$paths\nDQS_SCRIPT: /second/section/not/read\n$end\n");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.cfg.vel_path, "/opt/bin/engine");
    // This key keeps two words, so "-u" is dropped, whereas LOGSIFT below keeps only its first.
    EXPECT_EQ(r.cfg.queue_stat_cmd, "qstat -f");
    // Without a blank or tab after the colon the value is empty, even though "ssh" follows.
    EXPECT_EQ(r.cfg.rsh, "");
    EXPECT_EQ(r.cfg.vel_scr, "/home/user/scr");
    EXPECT_EQ(r.cfg.pvm_tmp, "");
    EXPECT_EQ(r.cfg.logsift_cmd, "/bin/logsift");
    EXPECT_EQ(r.cfg.compress_cmd, "gzip");
    EXPECT_EQ(r.cfg.sge_script_path, "");
    // Within one section the last line for a key wins, but a later $paths section adds nothing.
    EXPECT_EQ(r.cfg.pbs_script_path, "/second");
    EXPECT_EQ(r.cfg.dqs_script_path, "");
    EXPECT_EQ(r.cfg.nodes, std::vector<std::string>{"alpha"});
}

// Values are read from the expanded lines: "RSH: $HOME ssh" names the
// program $HOME/ssh, and a last line without its newline keeps every
// character.
TEST(SubmitConfig, ExpandedValues)
{
    setenv("HOME", "/home/user", 1);
    // There is no $end here: the end of the file closes the section as well.
    conf_run r = read_text("$paths\nRSH: $HOME ssh\nVEL_SCR: $HOME/s\nPVM_TMP: $HOME/x");
    EXPECT_EQ(r.cfg.rsh, "/home/user/ssh");
    EXPECT_EQ(r.cfg.vel_scr, "/home/user/s");
    EXPECT_EQ(r.cfg.pvm_tmp, "/home/user/x");
}

// A path from the environment stays one word, blanks and all, also in the
// two-word values.
TEST(SubmitConfig, EnvironmentValuesWithBlanksStayOneWord)
{
    setenv("VEL_ROOT", "/opt/my vel", 1);
    conf_run r = read_text(
        "$paths\n"
        "SGE_SCRIPT: $VEL_ROOT/VELMOL/data/SGE.job\n"
        "VEL: $VEL_ROOT/bin/vel_pvm -x\n"
        "QUEUE_STAT_CMD: $VEL_ROOT/bin/qstat -f -u\n"
        "$end\n");
    EXPECT_EQ(r.cfg.sge_script_path, "/opt/my vel/VELMOL/data/SGE.job");
    EXPECT_EQ(r.cfg.vel_path, "/opt/my vel/bin/vel_pvm -x");
    // The joined string alone cannot show where a word ends: splitting it at blanks would give
    // "/opt/my", "vel/bin/vel_pvm" and "-x". The words kept beside it preserve the two real ones.
    EXPECT_EQ(command_words(r.cfg.vel_path, r.cfg.vel_words),
              (std::vector<std::string>{"/opt/my vel/bin/vel_pvm", "-x"}));
    EXPECT_EQ(command_words(r.cfg.queue_stat_cmd, r.cfg.queue_stat_words),
              (std::vector<std::string>{"/opt/my vel/bin/qstat", "-f"}));
    // a value set by hand is split at blanks and tabs
    EXPECT_EQ(command_words("qstat\t-f", {}), (std::vector<std::string>{"qstat", "-f"}));
    // The stored words belong to another command, so they must not be used for this string, which
    // is split at its blanks instead.
    EXPECT_EQ(command_words("qstat -f", r.cfg.queue_stat_words), (std::vector<std::string>{"qstat", "-f"}));
    EXPECT_TRUE(command_words("", {}).empty());
}

TEST(SubmitConfig, NodeTableOrderAndLimits)
{
    // the local host moves to the front; elsewhere the order stays as written
    EXPECT_EQ(read_text("$nodes\nalpha beta=4 gamma=12\n", "beta").cfg.nodes,
              (std::vector<std::string>{"beta=4", "alpha", "gamma=12"}));
    EXPECT_EQ(read_text("$nodes\nalpha beta=4 gamma=12\n", "delta").cfg.nodes,
              (std::vector<std::string>{"alpha", "beta=4", "gamma=12"}));
    // the comparison is exact: a fully qualified entry is not the short name
    EXPECT_EQ(read_text("$nodes\nalpha beta.example.org\n", "beta").cfg.nodes,
              (std::vector<std::string>{"alpha", "beta.example.org"}));

    std::string many = "$nodes\n# a comment line beta\n";
    for (int i = 0; i < 120; i++) many += "n" + std::to_string(i) + (i % 7 == 6 ? "\n" : " ");
    many += "\n\nlast\n";
    conf_run r = read_text(many);
    // 121 names are offered, n0 to n119 and "last", and the table stops at 100. This is an ASSERT
    // because front() and back() need a table that is not empty.
    ASSERT_EQ(r.cfg.nodes.size(), 100u);
    EXPECT_EQ(r.cfg.nodes.front(), "n0");
    EXPECT_EQ(r.cfg.nodes.back(), "n99");

    // no entry (comments only, or no section): this host alone, by its name
    EXPECT_EQ(read_text("$nodes\n# none\n$end\n", "vm").cfg.nodes, std::vector<std::string>{"vm"});
    EXPECT_EQ(read_text("$paths\n$end\n", "vm.example.org").cfg.nodes,
              std::vector<std::string>{"vm.example.org"});
    // With no entries and no host name the table stays empty rather than gaining a blank node.
    EXPECT_EQ(read_text("$nodes\n$end\n", "").cfg.nodes, std::vector<std::string>{});

    // CR LF line ends; the last line without a newline keeps every character
    EXPECT_EQ(read_text("$nodes\r\nalpha beta=2\r\ngamma").cfg.nodes,
              (std::vector<std::string>{"alpha", "beta=2", "gamma"}));
}

TEST(SubmitConfig, NodeNamesThatAreNoHostNamesAreRefused)
{
    // Blanks separate the entries but a tab does not, so "alpha\tbeta" is one entry and is refused
    // whole. A "=4" count does not spoil a valid name.
    conf_run r = read_text(
        "$nodes\nalpha\tbeta good-host.lan=4 -oProxyCommand=x $(touch\tPWNED) a;b "
        "bad_under -lead trail- ok.host.\n");
    EXPECT_EQ(r.cfg.nodes, (std::vector<std::string>{"good-host.lan=4"}));
    // A refused entry is quoted in the output, so the user can see which word was left out.
    for (const char *w :
         {"alpha\tbeta", "-oProxyCommand=x", "a;b", "bad_under", "-lead", "trail-", "ok.host."})
        EXPECT_NE(r.out.find(std::string("\"") + w + "\""), std::string::npos) << w << "\n" << r.out;
    EXPECT_TRUE(valid_host_name("node2"));
    EXPECT_TRUE(valid_host_name("127.0.1.2"));
    // A label of a host name may have at most 63 characters, so 64 is the first length refused.
    EXPECT_FALSE(valid_host_name(std::string(64, 'a')));
    EXPECT_TRUE(valid_host_name(std::string(63, 'a')));
}

TEST(SubmitConfig, NodeCpusShown)
{
    // The count is capped at 8 when it is asked for, while the table entry keeps its "=12". An
    // entry without a count means one CPU.
    EXPECT_EQ(node_cpus("beta=12"), 8);
    EXPECT_EQ(node_cpus("beta=3"), 3);
    EXPECT_EQ(node_cpus("beta"), 1);
    EXPECT_EQ(node_name("beta=12"), "beta");
}

TEST(SubmitConfig, ExecuteTestsEmptyWhatCannotRun)
{
    std::string dir = temp_dir();
    std::string console = dir + "/pvm";
    vel_test::write_file(console, "#!/bin/sh\n");
    // The mode is set explicitly because the execute permission is what separates the two files.
    chmod(console.c_str(), 0755);
    std::string plain = dir + "/qsub";
    vel_test::write_file(plain, "not executable\n");
    chmod(plain.c_str(), 0644);

    conf_run r = read_text("$paths\nPVM: " + console + "\nQUEUE_SUB_CMD: " + plain + "\n$end\n");
    EXPECT_EQ(r.cfg.pvm_path, console);
    EXPECT_EQ(r.cfg.queue_sub_cmd, "");
    // The message still names the path although the stored value is emptied. Comparing the whole
    // text also shows that the usable PVM path printed nothing.
    EXPECT_EQ(r.out, "Unable to submit to the queue: " + plain + "\nUpdate velsubmit.conf file.\n");

    // Keys that are absent go through the same tests and are reported with nothing after the
    // colon.
    conf_run none = read_text("$paths\n$end\n");
    EXPECT_EQ(none.out,
              "Unable to execute PVM: \nUpdate velsubmit.conf file.\n"
              "Unable to submit to the queue: \nUpdate velsubmit.conf file.\n");
}

TEST(SubmitConfig, UnreadableFile)
{
    submit_config cfg;
    std::string out, err;
    EXPECT_EQ(read_conf("/nonexistent/velsubmit.conf", "h", cfg, out, err), -1);
    EXPECT_EQ(err, "Cannot open /nonexistent/velsubmit.conf, configuration file.\n");
}

TEST(SubmitConfig, FindingTheFile)
{
    std::string path, err;
    // VEL_ROOT is tested first, also when VELSUBMIT_CONF names a file
    EXPECT_EQ(find_conf(nullptr, "/etc/passwd", path, err), 1);
    EXPECT_EQ(err,
              "VEL_ROOT environmental variable not set. Aborting.\n"
              "Default on VEL systems is /usr/local/share/VEL\n\n");

    err.clear();
    // A path given for VELSUBMIT_CONF is handed back without looking for the file; a missing one
    // shows up only when read_conf returns -1.
    EXPECT_EQ(find_conf("/vel", "/not/tested/here.conf", path, err), 0);
    EXPECT_EQ(path, "/not/tested/here.conf");
    EXPECT_EQ(err, "");

    std::string root = temp_dir();
    err.clear();
    EXPECT_EQ(find_conf(root.c_str(), nullptr, path, err), 1);
    // This notice comes before the search's result, so it begins the text on failure and on
    // success alike. The return value, not an empty err, tells whether a file was found.
    const std::string trying =
        "VELSUBMIT_CONF environmental variable not set.\n"
        "Trying default velsubmit configuration path $VEL_ROOT/VELMOL/data/velsubmit.conf\n";
    EXPECT_EQ(err, trying + "Unable to read velsubmit configuration. Aborting.\n\n");

    // mkdir creates one level at a time, so the parent has to come first.
    mkdir((root + "/VELMOL").c_str(), 0755);
    mkdir((root + "/VELMOL/data").c_str(), 0755);
    vel_test::write_file(root + "/VELMOL/data/velsubmit.conf", "$paths\n$end\n");
    err.clear();
    EXPECT_EQ(find_conf(root.c_str(), nullptr, path, err), 0);
    EXPECT_EQ(path, root + "/VELMOL/data/velsubmit.conf");
    EXPECT_EQ(err, trying + "Configuration found.\n\n");
}

}  // namespace
