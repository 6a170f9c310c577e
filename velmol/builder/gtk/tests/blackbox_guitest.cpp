// The builder as a user starts it: velmol --build run as its own process on
// this test's display, driven only from outside with xdotool (a click on the
// palette's carbon, on the Add tool, on the GL area, Control+S and a typed
// file name), checked by the window title and the saved build file. Where
// the widgets sit is measured on a builder window this test opens itself
// with the same code, so no pixel is guessed. The program gets an X server
// of its own, so that windows of other tests cannot lie over it.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>

#include "velmol/core/build_files.h"

namespace {

struct spot {
    int x, y;
};

// The centre of a widget in its top-level window's coordinates.
spot centre_in_window(GtkWidget *w)
{
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), w->allocation.width / 2,
                                     w->allocation.height / 2, &x, &y);
    return {x, y};
}

std::string sq(const std::string &s)
{
    return shell_quote(s.c_str());
}

// The display the program runs on (":N").
std::string display;

// A command's output, waiting for it; the safety limit only turns a hang
// into a failure.
std::string xdo(const std::string &args)
{
    return run("DISPLAY=" + sq(display) + " timeout 60 xdotool " + args + " 2>&1");
}

// A child ended with the test, however the test ends; its output goes to a
// file, so that nothing it leaves behind holds the test's own output open.
struct child {
    pid_t pid = -1;
    ~child()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int st = 0;
        waitpid(pid, &st, 0);
    }
};

void quiet(const std::string &log)
{
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
}

// Starts Xvfb on a free display; the display name, empty on failure.
std::string start_server(child *server, const std::string &log)
{
    int fds[2];
    if (pipe(fds) != 0) return "";
    server->pid = fork();
    if (server->pid == 0) {
        close(fds[0]);
        quiet(log);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (server->pid > 0 && poll(&p, 1, 60000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

bool wait_for_file(const std::string &path)
{
    bool timed_out = false;
    // only a hang ends the wait; a loaded machine may take minutes
    guint t = g_timeout_add_seconds(600, set_flag, &timed_out);
    struct stat st;
    while (!timed_out && !(stat(path.c_str(), &st) == 0 && st.st_size > 0)) gtk_main_iteration_do(TRUE);
    if (!timed_out) g_source_remove(t);
    return !timed_out;
}

gboolean tick(gpointer)
{
    return TRUE;
}

TEST(BlackBox, CarbonPlacedFromThePaletteAndSavedWithControlS)
{
    // where the palette's carbon, the Add tool and the GL area are
    spot carbon{}, add{}, gl{};
    {
        GtkWidget *w = create_builder_window(program_config(), nullptr, GDK_GL_MODE_RGBA);
        ASSERT_NE(w, nullptr);
        GtkWidget *area = builder_glarea(w);
        ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_MAPPED(area) && area->allocation.width > 100; }));
        pump();
        GtkWidget *c = button(w, "C"), *a = button(w, "Add/Attach/Connect");
        ASSERT_NE(c, nullptr);
        ASSERT_NE(a, nullptr);
        carbon = centre_in_window(c);
        add = centre_in_window(a);
        gl = centre_in_window(area);
        gtk_widget_destroy(w);
        pump();
    }

    // the program with the shipped configuration and blocks, in a home of its own
    std::string dir = scratch_dir() + "/blackbox";
    std::string home = dir + "/home", root = dir + "/vel";
    ASSERT_EQ(system(("mkdir -p " + sq(home + "/.local/share") + " " + sq(root + "/VELMOL/bin")).c_str()), 0);
    ASSERT_EQ(symlink(VEL_SOURCE_DIR "/velmol/data/blocks", (root + "/VELMOL/blocks").c_str()), 0);
    ASSERT_EQ(symlink(VEL_BINARY_DIR "/bin/GEOMRELAX", (root + "/VELMOL/bin/GEOMRELAX").c_str()), 0);
    const std::string saved = dir + "/carbon.vlb", log = dir + "/children.log";
    child server, program;
    display = start_server(&server, log);
    ASSERT_FALSE(display.empty());
    program.pid = fork();
    ASSERT_GE(program.pid, 0);
    if (program.pid == 0) {
        quiet(log);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("VEL_ROOT", root.c_str(), 1);
        setenv("VELMOL_CONF", VEL_SOURCE_DIR "/velmol/data/velmol.conf", 1);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(VEL_BINARY_DIR "/bin/velmol", "velmol", "--build", (char *)nullptr);
        _exit(127);
    }
    guint keep_loop = g_timeout_add(50, tick, nullptr);
    std::string id = xdo("search --sync --onlyvisible --name '^VELMol: untitled$' | head -1");
    if (id.empty() || id.find_first_not_of("0123456789\n") != std::string::npos)
        ADD_FAILURE() << run("cat " + sq(log));
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    EXPECT_EQ(xdo("getwindowname " + id), "VELMol: untitled\n");

    auto click_at = [&](spot s) {
        xdo("mousemove --sync --window " + id + " " + std::to_string(s.x) + " " + std::to_string(s.y) +
            " click 1");
    };
    click_at(carbon);
    click_at(add);
    click_at(gl);
    xdo("windowfocus --sync " + id);
    xdo("key --clearmodifiers ctrl+s");
    std::string chooser = xdo("search --sync --onlyvisible --name '^Save As$' | head -1");
    while (!chooser.empty() && chooser.back() == '\n') chooser.pop_back();
    ASSERT_FALSE(chooser.empty());
    xdo("windowfocus --sync " + chooser);
    // the name field has the focus: a whole path goes there
    xdo("key --clearmodifiers ctrl+a");
    xdo("type --delay 20 " + sq(saved));
    xdo("key --clearmodifiers Return");
    EXPECT_TRUE(wait_for_file(saved)) << saved;

    // the title names the file once it is saved
    std::string title;
    loop_until(
        [&] {
            title = xdo("getwindowname " + id);
            return title == "VELMol: " + saved + "\n";
        },
        60);
    EXPECT_EQ(title, "VELMol: " + saved + "\n");
    g_source_remove(keep_loop);

    bmodel *m = read_build_file(saved.c_str()).release();
    ASSERT_NE(m, nullptr);
    int carbons = 0, valences = 0;
    for (int i = 0; i < m->nr_atoms; ++i) {
        carbons += m->atom_type[i] == 5;
        valences += m->atom_type[i] == ELEM_OO;
    }
    EXPECT_EQ(carbons, 1);
    EXPECT_EQ(valences, 4);
    EXPECT_EQ(m->nr_bonds, 4);
    destroy_bmodel(m);
}

}  // namespace
