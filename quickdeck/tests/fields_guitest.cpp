// The Job Parameters window's text fields, preview and boxes as a user
// meets them: a line break pasted into any field, a build file whose name is
// not UTF-8, and a deck name longer than the screen is wide. Every deck is
// read back from its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quickdeck/tests/qd_gui_util.h"

using namespace quickdeck;
using qdgui::choose;
using qdgui::click;
using qdgui::session;
using qdgui::settle;
using qdgui::text_of;

namespace {

const char *kStep1 = "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!";

// The form filled in as every case here fills it: a Hartree-Fock energy in
// 6-31G with a title.
void fill_in(session &x)
{
    choose(x.q->combo_qdk[0], "Hartree-Fock");
    choose(x.q->combo_basis_qdk, "6-31G");
    qdgui::type_into(x.q->qdk_entry_title, "water");
}

// Replaces every \xHH the window shows with the byte it stands for.
std::string bytes_of_shown(std::string s)
{
    for (size_t i = s.find("\\x"); i != std::string::npos; i = s.find("\\x", i + 1))
        s.replace(i, 4, 1, char(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
    return s;
}

struct text_field {
    const char *label;
    GtkWidget *qdeck_form::*entry;
};
const text_field kFields[] = {
    {"Title", &qdeck_form::qdk_entry_title},        {"Memory", &qdeck_form::qdk_entry_mem},
    {"Charge", &qdeck_form::qdk_entry_geom1},       {"Symmetry", &qdeck_form::qdk_entry_geom3},
    {"Multiplicity", &qdeck_form::qdk_entry_geom2}, {"Filename", &qdeck_form::entry_fname},
};

}  // namespace

// A line pasted after the field's text would have put a basis line of its
// own before GEOM: every field refuses it with its message, keeps its text,
// and the saved deck has the lines it has without the paste.
TEST(QuickdeckFields, PastedLineBreakNeverBecomesADeckLine)
{
    std::string without;
    {
        session x;
        x.open();
        fill_in(x);
        click(x.q->button_save);
        ASSERT_TRUE(x.q->ended);
        without = qdtest::read_file(x.path("mol/water.inp"));
    }
    ASSERT_EQ(without,
              std::string("TEXT=water\nGEOM=VLB FILE=water.vlb\n") + kStep1 + "\nBASIS=6-31G\nSCF \n");

    for (const text_field &fd : kFields) {
        SCOPED_TRACE(fd.label);
        session x;
        x.open();
        fill_in(x);
        GtkWidget *e = x.q->*fd.entry;
        const std::string before = text_of(e);
        qdgui::dialog_answers boxes(x.q->window, {});
        qdgui::paste_into(e, "x\nBASIS FILE=\"/etc/passwd\"",
                          [&] { return !boxes.titles.empty() || text_of(e) != before; });
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.titles[0], "Job Parameters: Input File Problem");
        EXPECT_NE(boxes.texts[0].find(std::string("The ") + fd.label + " cannot hold a line break"),
                  std::string::npos)
            << boxes.texts[0];
        EXPECT_EQ(text_of(e), before);
        click(x.q->button_save);
        EXPECT_TRUE(x.q->ended);
        EXPECT_EQ(qdtest::read_file(x.path("mol/water.inp")), without);
        EXPECT_EQ(qdtest::read_file(x.path("mol/water.ils")), "water.inp\n");
    }
}

// The Filename shows a name's bytes escaped and Save takes the bytes back:
// a typed "\x00" would cut the name short and save another deck. It is
// refused as a line break is, and Save writes the deck the field kept.
TEST(QuickdeckFields, TypedNulEscapeInTheFilenameIsRefused)
{
    session x;
    x.open();
    fill_in(x);
    const std::string before = text_of(x.q->entry_fname);
    qdgui::dialog_answers boxes(x.q->window, {});
    qdgui::type_into(x.q->entry_fname, "other\\x00.inp");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.titles[0], "Job Parameters: Input File Problem");
    EXPECT_NE(boxes.texts[0].find("The Filename cannot hold a line break"), std::string::npos)
        << boxes.texts[0];
    EXPECT_EQ(text_of(x.q->entry_fname), before);
    click(x.q->button_save);
    EXPECT_TRUE(x.q->ended);
    EXPECT_FALSE(qdtest::exists(x.path("mol/other.inp")));
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.inp")),
              std::string("TEXT=water\nGEOM=VLB FILE=water.vlb\n") + kStep1 + "\nBASIS=6-31G\nSCF \n");
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.ils")), "water.inp\n");
}

// The same paste without its line break is taken where the cursor is: the
// fields do take pasted text, and the deck says what the field shows.
TEST(QuickdeckFields, PastedTextWithoutLineBreakIsTaken)
{
    session x;
    x.open();
    fill_in(x);
    qdgui::dialog_answers boxes(x.q->window, {});
    qdgui::paste_into(x.q->qdk_entry_title, " opt", [&] { return text_of(x.q->qdk_entry_title) != "water"; });
    EXPECT_EQ(text_of(x.q->qdk_entry_title), "water opt");
    click(x.q->button_save);
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.inp")),
              std::string("TEXT=water opt\nGEOM=VLB FILE=water.vlb\n") + kStep1 + "\nBASIS=6-31G\nSCF \n");
    EXPECT_EQ(boxes.texts, std::vector<std::string>());
}

// A build file and a basis set named in Latin-1: the preview shows the
// whole deck with the names' bytes escaped, text typed into it keeps them,
// and Save writes the bytes the preview stands for.
TEST(QuickdeckFields, PreviewShowsWhatSaveWritesWhateverTheNamesBytes)
{
    session x("w\xe9.vlb");
    qdtest::write_file(x.path("basis/caf\xe9.bas"), "");
    x.open();
    qdgui::dialog_answers boxes(x.q->window, {});  // none expected; one would be answered
    EXPECT_EQ(preview_text_of(x.q), std::string("GEOM=VLB FILE=w\\xe9.vlb\n") + kStep1);
    EXPECT_EQ(text_of(x.q->entry_fname), "w\\xe9.inp");
    choose(x.q->combo_qdk[0], "Hartree-Fock");
    choose(x.q->combo_basis_qdk, "caf\\xe9");
    const std::string shown = preview_text_of(x.q);
    EXPECT_EQ(shown, std::string("GEOM=VLB FILE=w\\xe9.vlb\n") + kStep1 + "\nBASIS=caf\\xe9\nSCF ");

    // A line typed at the top of the preview, as keys would put it there.
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(x.q->preview_text));
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buf, &start);
    gtk_text_buffer_insert(buf, &start, "TEXT=by hand\n", -1);
    settle();
    const std::string edited = preview_text_of(x.q);
    EXPECT_EQ(edited, "TEXT=by hand\n" + shown);
    click(x.q->button_save);
    ASSERT_TRUE(x.q->ended);
    EXPECT_EQ(qdtest::read_file(x.path("mol/w\xe9.inp")), bytes_of_shown(edited) + "\n");
    EXPECT_EQ(qdtest::read_file(x.path("mol/w\xe9.ils")), "w\xe9.inp\n");
    EXPECT_EQ(boxes.texts, std::vector<std::string>());
}

// A deck name far wider than the screen: the same-directory box wraps it,
// fits a 1024 x 768 screen and has its OK button on the screen.
TEST(QuickdeckFields, MessageBoxWithALongNameFitsTheScreen)
{
    for (size_t len : {size_t(300), size_t(5000)}) {
        SCOPED_TRACE(len);
        session x;
        x.open();
        fill_in(x);
        const std::string deck = "/nowhere/" + std::string(len, 'd') + "/job.inp";
        qdgui::type_into(x.q->entry_fname, deck.c_str());
        GtkAllocation box = {}, ok = {};
        int ox = -1, oy = -1;
        qdgui::dialog_answers boxes(x.q->window, {});
        boxes.inspect = [&](GtkWidget *w) {
            gtk_widget_get_allocation(w, &box);
            GtkWidget *b = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
            ASSERT_NE(b, nullptr);
            gtk_widget_get_allocation(b, &ok);
            gdk_window_get_origin(gtk_widget_get_window(w), &ox, &oy);
            gtk_widget_translate_coordinates(b, w, 0, 0, &ok.x, &ok.y);
        };
        click(x.q->button_save);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_FALSE(x.q->ended);
        // The whole name is in the box, as text.
        EXPECT_NE(boxes.texts[0].find(deck), std::string::npos);
        EXPECT_LE(box.width, 1024);
        EXPECT_LE(box.height, 768);
        EXPECT_GT(ok.width, 0);
        EXPECT_GE(ok.x, 0);
        EXPECT_GE(ok.y, 0);
        EXPECT_LE(ok.x + ok.width, box.width);
        EXPECT_LE(ok.y + ok.height, box.height);
        GdkScreen *screen = gtk_widget_get_screen(x.q->window);
        EXPECT_GE(ox, 0);
        EXPECT_GE(oy, 0);
        EXPECT_LE(ox + ok.x + ok.width, gdk_screen_get_width(screen));
        EXPECT_LE(oy + ok.y + ok.height, gdk_screen_get_height(screen));
    }
}
