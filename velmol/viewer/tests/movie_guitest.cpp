// The Frame Capture window on a display: Record, Stop, Max Frames, Clear
// Buffer and Encode through Debian's ffmpeg, frames supplied by a writer of
// the test; the movie's frame count comes from ffprobe.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "velmol/core/config.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/launcher.h"
#include "velmol/core/gtk/movie.h"
#include "velmol/core/gtk/tests/gui_test_util.h"
#include "velmol/core/tests/core_test_util.h"

using namespace velmol;
using coretest::exists;
using coretest::read_file;
using coretest::scratch;
using namespace guitest;

namespace {

// A real JPEG frame, its colour changing from frame to frame.
int jpeg_writer(const char *path, void *counter)
{
    // The value before the increment is used, so the first call paints frame 0, and the counter
    // ends as the number of calls made.
    int n = (*static_cast<int *>(counter))++;
    GdkPixbuf *pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
    // The pixel is 0xRRGGBBAA, with green fixed at 0x80 and red set by the frame: 0 gives 0, 1
    // gives 40, 6 gives 240 and 7 wraps from 280 to 24, so neighbouring frames differ in colour.
    gdk_pixbuf_fill(pix, (guint32)((n * 40) & 0xff) << 24 | 0x00800000u | 0xffu);
    gboolean ok = gdk_pixbuf_save(pix, path, "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(pix);
    return ok ? 1 : 0;
}

// Collects the command's standard output through a pipe. A failed popen gives the empty string,
// and the exit status is dropped.
std::string run_output(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Has ffprobe decode the first video stream and count its frames instead of relying on a count in
// the header. No output, as for a missing movie, gives -1, which matches no expected count.
int movie_frames(const std::string &movie)
{
    std::string out = run_output(
        "ffprobe -v error -count_frames -select_streams v:0 "
        "-show_entries stream=nb_read_frames -of csv=p=0 " +
        shell_quote(movie.c_str()));
    return out.empty() ? -1 : std::atoi(out.c_str());
}

// The viewer's side: a window with its view record, GL area and menu item.
struct viewer_stub {
    // The constructor links these three by address, md to m and m to anim, so a stub must not be
    // copied or moved: the copy's pointers would still lead into the old one.
    anim_opt anim{};
    model m{};
    model_data md{};
    GtkWidget *window;
    GtkWidget *area;
    GtkWidget *item;
    int frames = 0;
    viewer_stub()
    {
        anim.max_frames = 1000;
        m.anim_opt = &anim;
        md.model = &m;
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        area = gtk_drawing_area_new();
        GtkWidget *box = gtk_vbox_new(FALSE, 0);
        GtkWidget *bar = gtk_menu_bar_new();
        GtkWidget *menu = gtk_menu_new();
        GtkWidget *top = gtk_menu_item_new_with_label("Display");
        item = gtk_check_menu_item_new_with_label("Movie");
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        g_object_set_data(G_OBJECT(window), velmol::object_key::model_data, &md);
        g_object_set_data(G_OBJECT(window), velmol::object_key::glarea, area);
        // gtk_check_menu_item_set_active emits "activate" when it changes the state, so the tests
        // reach movie_toggle by setting the tick; setting the state the item already has does
        // nothing.
        g_signal_connect(item, "activate",
                         G_CALLBACK(+[](GtkWidget *w, gpointer) { movie_toggle(nullptr, 0, w); }), nullptr);
        gtk_widget_show_all(window);
    }
    ~viewer_stub()
    {
        // Null until the item has been ticked. The movie window goes first, while the viewer
        // window and the records are still there.
        if (anim.movie_window) gtk_widget_destroy(GTK_WIDGET(anim.movie_window));
        gtk_widget_destroy(window);
    }
    GtkWidget *movie() { return GTK_WIDGET(anim.movie_window); }
    GtkWidget *get(const char *key) { return GTK_WIDGET(g_object_get_data(G_OBJECT(movie()), key)); }
    std::string frame_no_text() { return gtk_entry_get_text(GTK_ENTRY(get("frame_no"))); }
    void draw(int n)
    {
        for (int i = 0; i < n; i++)
            movie_record_frame(&m, program_config().record_dir_path, jpeg_writer, &frames);
    }
    void record(bool on) { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(get("record_button")), on); }
    void click(const char *key) { gtk_button_clicked(GTK_BUTTON(get(key))); }
    bool wait_idle()
    {
        return loop_until([&] { return !movie_window_busy(movie()); });
    }
};

struct chooser_answer {
    std::string path;
    int calls = 0;
    int accept_calls = 1;  // accept this many times, then cancel
};

// Stands in for the user at the file chooser: fills in the path, waits until the dialog names it,
// then accepts. Calls beyond accept_calls cancel, which ends the asking when the chooser is opened
// again.
int chooser_runner(GtkWidget *dialog, void *data)
{
    chooser_answer *c = static_cast<chooser_answer *>(data);
    c->calls++;
    // calls is raised first: with accept_calls at 1 the first call compares 1 > 1 and goes on, the
    // second 2 > 1 and cancels.
    if (c->calls > c->accept_calls) return FILE_DIALOG_CANCEL;
    gtk_widget_show(dialog);
    pump();
    size_t slash = c->path.rfind('/');
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), c->path.substr(0, slash).c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), c->path.substr(slash + 1).c_str());
    // The chooser takes the folder in from the main loop, through GIO's
    // worker threads: accept once it names the file. The name is asked for
    // again every few milliseconds (its change need not come with an event
    // of this loop); the limit, far above what a loaded machine needs, only
    // turns a hang into a failure.
    guint tick = g_timeout_add(5, keep_ticking, nullptr);
    bool named = loop_until(
        [&] {
            gchar *f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
            // The chooser returns null while it has no file to name, so f is tested before the
            // comparison; the string belongs to the caller and is freed in each round.
            bool same = f && c->path == f;
            g_free(f);
            return same;
        },
        600);
    g_source_remove(tick);
    EXPECT_TRUE(named);
    // A timeout turns into Cancel, so no encoder is started on a path the chooser never took.
    return named ? FILE_DIALOG_ACCEPT : FILE_DIALOG_CANCEL;
}

// The pattern is relative, so the command finds velmol00000.jpg and its followers only when run in
// the frame directory. The output name has to be added at the end; -y keeps ffmpeg from asking
// about an existing file.
const char ffmpeg_encoder[] = "ffmpeg -y -loglevel error -framerate 25 -i velmol%05d.jpg";

}  // namespace

TEST(MovieWindow, RecordStopEncodeGivesAMovieOfTheTakesFrames)
{
    scratch frames, movies;
    program_config().record_dir_path = frames.dir.c_str();
    program_config().encode_str = ffmpeg_encoder;
    viewer_stub v;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), TRUE);
    ASSERT_NE(v.movie(), nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(v.movie()));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(v.movie())), "Frame Capture");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(v.get("aprox_size"))), "  ~ 75 MB (40 sec @ 25fps)");
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(v.get("encode_button")));

    v.draw(2);  // not recording: nothing written
    EXPECT_EQ(v.frames, 0);
    v.record(true);
    EXPECT_EQ(v.anim.recording, 1);
    v.draw(5);
    // The entry shows the next frame counted from 1: frames 0 to 4 are written, so it reads 6.
    // Stop takes it back to 1 but leaves the five buffered frames ready to encode.
    EXPECT_EQ(v.frame_no_text(), "6");
    v.click("stop_button");
    EXPECT_EQ(v.anim.recording, 0);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.get("record_button"))));
    EXPECT_EQ(v.frame_no_text(), "1");
    EXPECT_EQ(v.anim.frames_buffered, 5);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(v.get("encode_button")));

    chooser_answer c;
    c.path = movies.dir + "/first take.avi";
    set_file_dialog_runner(chooser_runner, &c);
    v.click("encode_button");
    ASSERT_TRUE(v.wait_idle());
    // The message of a failed encoder has this title, so finding no such window means none was
    // reported.
    EXPECT_EQ(find_window("VELMol: Save"), nullptr);
    EXPECT_EQ(movie_frames(c.path), 5);

    // a shorter second take overwrites from frame 0 and leaves the first
    // take's later frames: the buffer keeps its frames until Clear Buffer
    std::string fourth = read_file(frames.dir + "/velmol00003.jpg");
    v.record(true);
    v.draw(3);
    v.click("stop_button");
    // Three new frames over five old ones leave five files, so the count is neither 3 nor 8.
    EXPECT_EQ(v.anim.frames_buffered, 5);
    EXPECT_TRUE(exists(frames.dir + "/velmol00002.jpg"));
    // The writer's counter went on from 5, so an overwritten file would show another colour; equal
    // bytes prove it was left alone.
    EXPECT_EQ(read_file(frames.dir + "/velmol00003.jpg"), fourth);
    EXPECT_TRUE(exists(frames.dir + "/velmol00004.jpg"));
    // a name typed without ".avi" gets it
    c.calls = 0;
    // With calls back at 0 the runner accepts again; left at 1 it would reach 2 and cancel.
    c.path = movies.dir + "/second";
    v.click("encode_button");
    ASSERT_TRUE(v.wait_idle());
    EXPECT_FALSE(exists(c.path));
    EXPECT_EQ(movie_frames(c.path + ".avi"), 5);
    v.click("clear_button");
    ASSERT_TRUE(v.wait_idle());
    EXPECT_FALSE(exists(frames.dir + "/velmol00004.jpg"));
    // The runner holds a pointer to c on this test's stack, so it is taken out before the test
    // returns.
    set_file_dialog_runner(nullptr, nullptr);
    program_config().record_dir_path.clear();
    program_config().encode_str.clear();
}

TEST(MovieWindow, MaximumFramesStopTheRecording)
{
    scratch frames;
    program_config().record_dir_path = frames.dir.c_str();
    viewer_stub v;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), TRUE);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(v.get("max_frames")), 2);
    EXPECT_EQ(v.anim.max_frames, 2);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(v.get("aprox_size"))), "  ~ 0 MB (0 sec @ 25fps)");
    v.record(true);
    v.draw(4);
    EXPECT_EQ(v.frames, 2);
    EXPECT_TRUE(exists(frames.dir + "/velmol00000.jpg"));
    EXPECT_TRUE(exists(frames.dir + "/velmol00001.jpg"));
    EXPECT_FALSE(exists(frames.dir + "/velmol00002.jpg"));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v.get("record_button"))));
    // Unlike Stop, reaching the maximum leaves the frame number where it was: 2 written, 3 next.
    EXPECT_EQ(v.frame_no_text(), "3");
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(v.get("encode_button")));
    program_config().record_dir_path.clear();
}

TEST(MovieWindow, ClearBufferRemovesOnlyFrameFiles)
{
    scratch frames;
    program_config().record_dir_path = frames.dir.c_str();
    // Each name misses the frame pattern, velmol with five digits and .jpg, in its own way:
    // another name, one digit, six digits, another extension, a prefix.
    const char *others[] = {"notes.txt", "velmol1.jpg", "velmol000001.jpg", "velmol00001.png",
                            "myvelmol00001.jpg"};
    for (const char *o : others) std::ofstream(frames.dir + "/" + o).put('x');
    viewer_stub v;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), TRUE);
    v.record(true);
    v.draw(3);
    v.click("clear_button");
    ASSERT_TRUE(v.wait_idle());
    for (int i = 0; i < 3; i++) EXPECT_FALSE(exists(movie_frame_path(frames.dir.c_str(), i)));
    for (const char *o : others) EXPECT_TRUE(exists(frames.dir + "/" + o)) << o;
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(v.get("encode_button")));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(v.get("cur_size"))), "  ~ 0 MB (0 sec @ 25fps)");
    EXPECT_EQ(v.anim.recording, 0);
    program_config().record_dir_path.clear();
}

TEST(MovieWindow, RecordAndClearAreHeldWhileTheEncoderRuns)
{
    scratch frames, movies;
    program_config().record_dir_path = frames.dir.c_str();
    // an encoder that finishes when the test says so
    std::string go = movies.dir + "/go";
    // The shell loops until the file go exists. The x takes the place of $0, so an output name
    // added after it becomes an argument the script ignores, and no movie is written.
    program_config().encode_str = "sh -c 'while [ ! -e " + go + " ]; do sleep 0.01; done' x";
    viewer_stub v;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), TRUE);
    v.record(true);
    v.draw(2);
    chooser_answer c;
    c.path = movies.dir + "/held.avi";
    set_file_dialog_runner(chooser_runner, &c);
    v.click("encode_button");
    // Checked right after the click, which returns while the encoder is still waiting for go.
    EXPECT_EQ(movie_window_busy(v.movie()), 1);
    EXPECT_EQ(v.anim.recording, 0);  // the encode paused the recording
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(v.get("record_button")));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(v.get("clear_button")));
    // Calls the action directly, so its own check of a running encoder is tested and not just the
    // greyed button.
    capture_record_action(program_config(), v.get("clear_button"), MOVIE_CLEAR);  // even when forced
    EXPECT_TRUE(exists(frames.dir + "/velmol00001.jpg"));
    EXPECT_EQ(v.anim.frames_buffered, 2);
    std::ofstream(go).put('x');
    ASSERT_TRUE(v.wait_idle());
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(v.get("record_button")));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(v.get("clear_button")));
    set_file_dialog_runner(nullptr, nullptr);
    program_config().record_dir_path.clear();
    program_config().encode_str.clear();
}

TEST(MovieWindow, AFailingEncoderIsReported)
{
    scratch frames, movies;
    program_config().record_dir_path = frames.dir.c_str();
    program_config().encode_str = "no-such-movie-encoder -i velmol%05d.jpg";
    viewer_stub v;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), TRUE);
    v.record(true);
    v.draw(2);
    chooser_answer c;
    c.path = movies.dir + "/never.avi";
    set_file_dialog_runner(chooser_runner, &c);
    // the message, then the chooser again (cancelled by the answer)
    answer a;
    press_later(&a, "VELMol: Save", "gtk-ok");
    v.click("encode_button");
    // Both must happen: the message is answered, then the chooser opens a second time, where the
    // runner cancels because calls is 2.
    ASSERT_TRUE(loop_until([&] { return a.done && c.calls == 2; }, 600));
    EXPECT_NE(a.seen.find("Error encoding to file " + c.path), std::string::npos);
    EXPECT_TRUE(v.wait_idle());
    set_file_dialog_runner(nullptr, nullptr);
    program_config().record_dir_path.clear();
    program_config().encode_str.clear();
}

TEST(MovieWindow, CancelToTheOverwriteQuestionReopensTheChooser)
{
    scratch frames, movies;
    program_config().record_dir_path = frames.dir.c_str();
    program_config().encode_str = ffmpeg_encoder;
    viewer_stub v;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), TRUE);
    v.record(true);
    v.draw(2);
    chooser_answer c;
    c.path = movies.dir + "/old.avi";
    std::ofstream(c.path).put('x');
    set_file_dialog_runner(chooser_runner, &c);
    answer a;
    press_later(&a, "VELMol", "gtk-cancel");
    v.click("encode_button");
    // No waiting here: the question is asked and answered within the click, before an encoder is
    // started.
    EXPECT_TRUE(a.done);
    EXPECT_NE(a.seen.find(c.path + "\n\nalready exists.  Qverwrite?"), std::string::npos);
    EXPECT_EQ(c.calls, 2);  // asked again, then cancelled
    EXPECT_EQ(movie_window_busy(v.movie()), 0);
    set_file_dialog_runner(nullptr, nullptr);
    program_config().record_dir_path.clear();
    program_config().encode_str.clear();
}

TEST(MovieWindow, CloseUnticksTheMenuItemAndStopsRecording)
{
    scratch frames;
    program_config().record_dir_path = frames.dir.c_str();
    viewer_stub v;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), TRUE);
    v.record(true);
    GtkWidget *win = v.movie();
    gtk_button_clicked(GTK_BUTTON(find_button(win, "Close")));
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(v.item)));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(win));
    EXPECT_EQ(v.anim.recording, 0);
    EXPECT_EQ(v.movie(), win);  // kept for the next show
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(v.item), TRUE);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(win));
    // A delete event needs the window's GdkWindow, which exists only once the widget is realized.
    ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_REALIZED(win) != 0; }));
    // Unhandled, a delete event makes GTK destroy the window; it has to be hidden instead, as with
    // Close, so that the item can show it again.
    send_delete(win);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(win));
    EXPECT_EQ(v.movie(), win);
    program_config().record_dir_path.clear();
}
