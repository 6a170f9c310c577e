// The builder's movie capture driven from its menu: the Frame Capture window
// shown from Display/Capture/Movie, a take recorded through the window's
// Record and Stop while the view is redrawn, the frames checked on disk and
// by their pixels at a carbon's centre projected here, then a new molecule
// drawn with the window kept.
// The shared helpers are all defined in the header; this test uses only some.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"

#include "velmol/core/gtk/movie.h"

namespace {

GtkWidget *movie_window(GtkWidget *window)
{
    return GTK_WIDGET(builder_view_of(window)->model->anim_opt->movie_window);
}

GtkWidget *movie_part(GtkWidget *window, const char *key)
{
    return GTK_WIDGET(g_object_get_data(G_OBJECT(movie_window(window)), key));
}

int frames_on_disk(const std::string &dir)
{
    int n = 0;
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    if (!d) return 0;
    while (const char *name = g_dir_read_name(d))
        if (g_str_has_prefix(name, "velmol") && g_str_has_suffix(name, ".jpg")) n++;
    g_dir_close(d);
    return n;
}

TEST_F(window_fixture, RecordedTakeHasOneFramePerRedrawShowingTheMolecule)
{
    // the window is there from the start, hidden
    ASSERT_NE(movie_window(window), nullptr);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(movie_window(window)));
    // the buffer directory does not exist yet: the first frame makes it
    const std::string frames = scratch_dir() + "/frames";
    program_config().record_dir_path = frames.c_str();

    element("C");
    tool("Add/Attach/Connect");
    click(area(), 250, 250);
    ASSERT_EQ(count(m(), 5), 1);

    menu("/Display/Capture/Movie");
    GtkWidget *item = gtk_item_factory_get_widget(builder_item_factory, "/Display/Capture/Movie");
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(movie_window(window)));

    const int N = 4;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(movie_part(window, "record_button")), TRUE);
    pump();
    ASSERT_TRUE(m()->anim_opt->recording);
    const int before = m()->anim_opt->frame_no;
    for (int i = 0; i < N - before; i++) builder_redraw(window);
    EXPECT_EQ(m()->anim_opt->frame_no, N);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(movie_part(window, "frame_no"))), "5");
    gtk_button_clicked(GTK_BUTTON(movie_part(window, "stop_button")));
    pump();
    EXPECT_FALSE(m()->anim_opt->recording);
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(movie_part(window, "record_button"))));
    EXPECT_EQ(frames_on_disk(frames), N);
    for (int i = 0; i < N; i++)
        EXPECT_TRUE(g_file_test(movie_frame_path(frames.c_str(), i).c_str(), G_FILE_TEST_EXISTS)) << i;

    // the last frame shows the carbon where this test's projection puts it
    int c = -1;
    for (int i = 0; i < m()->nr_atoms; ++i)
        if (m()->atom_type[i] == 5) c = i;
    double x, y;
    project(builder_view_of(window), area(), m()->atom_coords[c], &x, &y);
    const std::string last = movie_frame_path(frames.c_str(), N - 1);
    rgb bg = pixel_of(last, 2, 2);
    EXPECT_NEAR(bg.r, (int)(program_config().builder_RGB[0] * 255), 12);
    EXPECT_NEAR(bg.g, (int)(program_config().builder_RGB[1] * 255), 12);
    EXPECT_NEAR(bg.b, (int)(program_config().builder_RGB[2] * 255), 12);
    // frames are cut to multiples of 16 from the bottom-left corner: the
    // top rows of the view are not in them
    const int cut = area()->allocation.height % 16;
    rgb p = pixel_of(last, (int)x, (int)y - cut);
    ASSERT_GE(p.r, 0);
    int off = std::abs(p.r - bg.r) + std::abs(p.g - bg.g) + std::abs(p.b - bg.b);
    EXPECT_GT(off, 90) << x << "," << y << ": " << p.r << " " << p.g << " " << p.b;
    // carbon is drawn grey: no channel far from the others
    EXPECT_LT(std::abs(p.r - p.g) + std::abs(p.g - p.b), 60) << p.r << " " << p.g << " " << p.b;

    // not recording: a redraw writes nothing
    builder_redraw(window);
    EXPECT_EQ(frames_on_disk(frames), N);

    // a new molecule keeps the window and the take
    GtkWidget *kept = movie_window(window);
    m()->build->modified = 0;  // no unsaved-changes question
    menu("/File/New");
    ASSERT_EQ(m()->nr_atoms, 0);
    ASSERT_EQ(movie_window(window), kept);
    EXPECT_EQ(m()->anim_opt->frames_buffered, N);
    builder_redraw(window);
    EXPECT_EQ(frames_on_disk(frames), N);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(movie_part(window, "encode_button")));

    // Close hides it and unticks the menu item
    gtk_button_clicked(GTK_BUTTON(button(movie_window(window), "Close")));
    pump();
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(movie_window(window)));
    EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    program_config().record_dir_path.clear();
}

}  // namespace
