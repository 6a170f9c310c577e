// The builder window on a 1280 x 800 screen (the server is started with
// that screen for this program): all of it, the status line included, is
// on the screen when it opens, and stays there when the Info tool shows
// its text.
// The shared helpers are all defined in the header; this test uses only some.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"
#include "velmol/core/gtk/object_keys.h"

namespace {

// A widget's rectangle on the screen: x, y, right, bottom.
void on_screen(GtkWidget *w, int *r)
{
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_toplevel(w)->window, &x, &y);
    int wx = 0, wy = 0;
    gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), 0, 0, &wx, &wy);
    r[0] = x + wx;
    r[1] = y + wy;
    r[2] = r[0] + w->allocation.width;
    r[3] = r[1] + w->allocation.height;
}

TEST_F(window_fixture, TheWindowAndItsStatusLineAreOnALaptopScreen)
{
    GdkScreen *screen = gtk_window_get_screen(GTK_WINDOW(window));
    const int sw = gdk_screen_get_width(screen), sh = gdk_screen_get_height(screen);
    ASSERT_EQ(sw, 1280);
    ASSERT_EQ(sh, 800);
    int r[4];
    on_screen(window, r);
    EXPECT_GE(r[0], 0);
    EXPECT_GE(r[1], 0);
    EXPECT_LE(r[2], sw);
    EXPECT_LE(r[3], sh);
    // each of the six status bars and the coordinate entries' row
    static const char *const bars[] = {"status_tool",    "status_bar",    "status_mode",
                                       "status_torsion", "status_select", "status_ffld"};
    for (const char *key : bars) {
        GtkWidget *bar = GTK_WIDGET(g_object_get_data(G_OBJECT(window), key));
        ASSERT_NE(bar, nullptr) << key;
        ASSERT_TRUE(GTK_WIDGET_MAPPED(bar)) << key;
        on_screen(bar, r);
        EXPECT_GT(bar->allocation.height, 10) << key;
        EXPECT_LE(r[3], sh) << key;
        EXPECT_LE(r[2], sw) << key;
    }
    // the view keeps its size and the palettes all they need
    EXPECT_GE(area()->allocation.height, 500);
    GtkWidget *side = GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::segment_frame));
    ASSERT_NE(side, nullptr);
    GtkWidget *inner = gtk_bin_get_child(GTK_BIN(side));
    GtkRequisition need;
    gtk_widget_size_request(inner, &need);
    EXPECT_GE(inner->allocation.height, need.height);
}

// The Info tool's text: the window stays the height it was, with the text,
// the X/Y/Z row and the six status bars on the screen, the palettes whole
// and a view still of use; closing the text gives the view its height back.
TEST_F(window_fixture, TheInfoTextKeepsTheWindowOnALaptopScreen)
{
    const int sh = gdk_screen_get_height(gtk_window_get_screen(GTK_WINDOW(window)));
    ASSERT_EQ(sh, 800);
    const int view_before = area()->allocation.height, window_before = window->allocation.height;
    GtkWidget *text = GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::info_text));
    ASSERT_NE(text, nullptr);
    GtkWidget *text_box = gtk_widget_get_parent(text);
    tool("Info");
    ASSERT_TRUE(GTK_WIDGET_VISIBLE(text_box));
    ASSERT_TRUE(loop_until([&] {
        pump();
        return GTK_WIDGET_MAPPED(text_box) && text_box->allocation.height > 1;
    }));
    int r[4];
    on_screen(window, r);
    EXPECT_LE(r[3], sh);
    EXPECT_EQ(window->allocation.height, window_before);
    on_screen(text_box, r);
    EXPECT_GE(text_box->allocation.height, 60);
    EXPECT_LE(r[3], sh);
    std::vector<GtkWidget *> kept;
    for (const char *key :
         {"status_tool", "status_bar", "status_mode", "status_torsion", "status_select", "status_ffld"})
        kept.push_back(GTK_WIDGET(g_object_get_data(G_OBJECT(window), key)));
    for (const char *key : {"Xentry", "Yentry", "Zentry"})
        kept.push_back(GTK_WIDGET(g_object_get_data(G_OBJECT(area()), key)));
    for (GtkWidget *w : kept) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(GTK_WIDGET_MAPPED(w));
        on_screen(w, r);
        EXPECT_GT(w->allocation.height, 10) << G_OBJECT_TYPE_NAME(w);
        EXPECT_LE(r[3], sh) << G_OBJECT_TYPE_NAME(w);
    }
    GtkWidget *side = GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::segment_frame));
    GtkWidget *inner = gtk_bin_get_child(GTK_BIN(side));
    GtkRequisition need;
    gtk_widget_size_request(inner, &need);
    EXPECT_GE(inner->allocation.height, need.height);
    EXPECT_GE(area()->allocation.height, 300);
    // closed again: the view as it was
    menu("/Window/Info");
    ASSERT_TRUE(loop_until([&] {
        pump();
        return !GTK_WIDGET_VISIBLE(text_box) && area()->allocation.height >= view_before;
    }));
    EXPECT_EQ(window->allocation.height, window_before);
}

}  // namespace
