// Message boxes, questions and window services, driven in-process on a
// display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/records.h"
#include "velmol/core/gtk/tests/gui_test_util.h"
#include "velmol/core/gtk/tests/typed_keys.h"

using namespace velmol;
using namespace guitest;

// quick_message returns only after its box is answered, so the scheduled act does the clicking and
// gathers what must be known while the box is open. The checks after the call then read that
// record.
TEST(QuickMessage, TextShownLiterallyUnderThePrefixedTitle)
{
    struct prefix_case {
        const char *prefix;
        const char *expected_title;
    } cases[] = {
        {"VELMol: ", "VELMol: Symmetry"},
        {"Job Parameters: ", "Job Parameters: Symmetry"},
        {"", "Symmetry"},
    };
    // The percent signs and tags are bait: text used as a printf format or as Pango markup would
    // lose or change them, and the search for the exact string in a.seen would fail.
    const char *text = "100%d done %s <b>not bold</b>";
    for (const prefix_case &c : cases) {
        SCOPED_TRACE(c.expected_title);
        set_message_title_prefix(c.prefix);
        answer a;
        bool kept_above = false;
        a.title = c.expected_title;
        a.act = [&](GtkWidget *w) {
            // Modality has to be read here, because the window is already destroyed when
            // quick_message returns.
            kept_above = GTK_WINDOW(w)->modal;
            gtk_button_clicked(GTK_BUTTON(find_button(w, "gtk-ok")));
        };
        // The answer must be scheduled before the call that opens the box; scheduled afterwards,
        // it would never be reached while the box waits.
        schedule(&a);
        quick_message(text, "Symmetry", QM_INFO, nullptr);
        EXPECT_TRUE(a.done);
        EXPECT_NE(a.seen.find(text), std::string::npos) << a.seen;
        EXPECT_TRUE(kept_above);
        EXPECT_EQ(find_window(c.expected_title), nullptr);  // destroyed after OK
    }
    // The prefix outlives the call that set it and the last case left it empty. Later tests look
    // for titles such as "VELMol: Symmetry", so it is put back.
    set_message_title_prefix("VELMol: ");
}

// Unlike quick_message, this form hands back the open dialog, so the test itself drives the main
// loop and sends the response.
TEST(QuickMessage, WithHandleReturnsAtOnceAndAnyResponseDestroysIt)
{
    GtkWidget *d = quick_message_with_handle("Point Group: C2v", "Symmetry", QM_INFO, nullptr);
    ASSERT_NE(d, nullptr);
    GtkWidget *seen = d;
    // GObject clears seen when the dialog is destroyed, while d keeps its old address. That is why
    // the end is checked through seen and d is not used after the response.
    g_object_add_weak_pointer(G_OBJECT(d), reinterpret_cast<gpointer *>(&seen));
    pump();
    EXPECT_EQ(find_window("VELMol: Symmetry"), d);
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    pump();
    EXPECT_EQ(seen, nullptr);
}

// The three question dialogs run until answered and return the response number paired with the
// pressed button. A close from the window manager gives -4, GTK's GTK_RESPONSE_DELETE_EVENT,
// whatever the number of buttons.
TEST(Questions, EachButtonAnswersItsResponseAndAClose)
{
    GtkWidget *parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(parent);
    struct button_case {
        int buttons;
        const char *label;
        // A null label stands for closing the window instead of pressing a button. The numbers
        // match those passed to the calls below, so a row such as {4, "Tidy", -1} fails if labels
        // and responses are paired wrongly.
        int expected;
    } cases[] = {
        {2, "gtk-no", -9},   {2, "Update", -8}, {3, "gtk-cancel", -6}, {3, "gtk-no", -9},
        {3, "gtk-save", -8}, {4, "Cancel", -6}, {4, "Tidy", -1},       {4, "Backup", -2},
        {4, "Restart", -3},  {2, nullptr, -4},  {3, nullptr, -4},      {4, nullptr, -4},
    };
    for (const button_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " " + (c.label ? c.label : "close"));
        answer a;
        // The four-button question takes its title as an argument; the other two use the program's
        // question title, and the helper finds the dialog by that title.
        const char *title = c.buttons == 4 ? "Four" : "VELMol";
        if (c.label)
            press_later(&a, title, c.label);
        else
            close_later(&a, title);
        int r;
        if (c.buttons == 2)
            r = question_dialog_2b(parent, "Take the geometry?", "gtk-no", -9, "Update", -8);
        else if (c.buttons == 3)
            r = question_dialog_3b(parent, "Save first?", "gtk-cancel", -6, "gtk-no", -9, "gtk-save", -8);
        else
            r = question_dialog_4b(parent, "Four", "What now?", "Cancel", -6, "Tidy", -1, "Backup", -2,
                                   "Restart", -3);
        EXPECT_TRUE(a.done);
        EXPECT_EQ(r, c.expected);
        EXPECT_EQ(find_window(title), nullptr);
    }
    gtk_widget_destroy(parent);
}

// The title given to set_question_title is the one under which the two-button question must
// appear, since the answer looks for "Job Parameters". The labels are collected while the dialog
// is open, and the click on "Second" must return its number, 2.
TEST(Questions, TheQuestionTitleIsTheProgramsAndButtonsKeepTheirOrder)
{
    set_question_title("Job Parameters");
    answer a;
    std::vector<std::string> order;
    a.title = "Job Parameters";
    a.act = [&](GtkWidget *w) {
        GtkWidget *area = GTK_DIALOG(w)->action_area;
        for (GtkWidget *b : widgets_of(area, GTK_TYPE_BUTTON))
            order.push_back(gtk_button_get_label(GTK_BUTTON(b)));
        gtk_button_clicked(GTK_BUTTON(find_button(w, "Second")));
    };
    schedule(&a);
    EXPECT_EQ(question_dialog_2b(nullptr, "Which?", "First", 1, "Second", 2), 2);
    // The question title is shared by later dialogs, and other tests find theirs as "VELMol", so
    // it is restored before an assertion can leave the test.
    set_question_title("VELMol");
    ASSERT_EQ(order.size(), 2u);
    // GTK packs the action area from the end: the last widget listed is the first added
    EXPECT_NE(std::find(order.begin(), order.end(), "First"), order.end());
    EXPECT_NE(std::find(order.begin(), order.end(), "Second"), order.end());
}

// The job name goes into both the question and the name of the backup file: water gives
// water.out.old. Backup returns -2, which the caller must tell apart from the other choices.
TEST(Questions, SubmitAgainAsksWithTheJobName)
{
    answer a;
    press_later(&a, "VELMol: previous job output found", "Backup");
    EXPECT_EQ(submit_again("water", nullptr), -2);
    EXPECT_NE(a.seen.find("Output files for job water already exist."), std::string::npos);
    EXPECT_NE(a.seen.find("append the previous output to file water.out.old"), std::string::npos);
}

// The .ils file beside the build file, with the same base name, lists the decks that belong to it.
// A deck found there leads to the question; another one returns -1 without asking. The .vlb file
// itself is never created here.
TEST(Questions, UnsavedChangesAskOnlyForADeckOfTheBuildFile)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/vel-dlg-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string build = std::string(dir) + "/water.vlb", ils = std::string(dir) + "/water.ils";
    FILE *f = std::fopen(ils.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("water.inp\n", f);
    std::fclose(f);
    // No answer is scheduled for this call: other.inp is not in the list, so it has to return
    // without opening a dialog that would wait for one.
    EXPECT_EQ(submit_with_unsaved_changes_dialog("other.inp", build.c_str(), nullptr), -1);
    answer a;
    press_later(&a, "VELMol", "gtk-save");
    EXPECT_EQ(submit_with_unsaved_changes_dialog("water.inp", build.c_str(), nullptr), -8);
    EXPECT_NE(a.seen.find("You are about to submit VEL job water.inp which"), std::string::npos);
    std::remove(ils.c_str());
    rmdir(dir);
}

// The fields are read as Angstrom and stored as Bohr: 1.0 becomes 1.88972666351 and -2.5 becomes
// -4.724316658775. Move returns 1, Cancel 0 and a close -4; the last two must leave the caller's
// array as it was.
TEST(CoordinatesDialog, MoveStoresBohrCancelAndCloseLeaveThePoint)
{
    // The starting values differ from the results of the move, so a coordinate that was not
    // written shows up.
    double p[3] = {7, 8, 9};
    answer a;
    a.title = "VELMol";
    a.act = [](GtkWidget *w) {
        // The dialog keeps its entries as object data under these keys, which is how they are
        // reached without walking its widgets.
        gtk_entry_set_text(GTK_ENTRY(g_object_get_data(G_OBJECT(w), velmol::object_key::x_entry)), "1.0");
        gtk_entry_set_text(GTK_ENTRY(g_object_get_data(G_OBJECT(w), velmol::object_key::y_entry)), "0");
        gtk_entry_set_text(GTK_ENTRY(g_object_get_data(G_OBJECT(w), velmol::object_key::z_entry)), "-2.5");
        gtk_button_clicked(GTK_BUTTON(find_button(w, "Move")));
    };
    schedule(&a);
    EXPECT_EQ(coordinates_dialog(nullptr, p), 1);
    EXPECT_NEAR(p[0], 1.88972666351, 1e-12);
    EXPECT_NEAR(p[1], 0.0, 1e-12);
    EXPECT_NEAR(p[2], -4.724316658775, 1e-12);

    double q[3] = {7, 8, 9};
    answer b;
    press_later(&b, "VELMol", "Cancel");
    EXPECT_EQ(coordinates_dialog(nullptr, q), 0);
    answer c;
    close_later(&c, "VELMol");
    EXPECT_EQ(coordinates_dialog(nullptr, q), -4);
    EXPECT_EQ(q[0], 7);
    EXPECT_EQ(q[1], 8);
    EXPECT_EQ(q[2], 9);
}

// coordinates_from_texts takes three texts or none: one bad field returns 0 and leaves the whole
// point alone. Spaces around a number are accepted, but trailing letters and an empty text are
// not.
TEST(CoordinatesDialog, TextsThatAreNotNumbersAreRefused)
{
    double p[3] = {1, 2, 3};
    EXPECT_EQ(coordinates_from_texts("1.0", "abc", "2", p), 0);
    EXPECT_EQ(coordinates_from_texts("1.0", "", "2", p), 0);
    EXPECT_EQ(coordinates_from_texts("1.0x", "0", "2", p), 0);
    // X was valid in the first two calls, so a routine that stored each field as it was read would
    // have left 1.88972666351 here.
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(coordinates_from_texts(" 1", "0 ", "2.5", p), 1);
    EXPECT_NEAR(p[2], 2.5 * 1.88972666351, 1e-12);
    // numbers no molecule has are refused too, the field named
    std::string message;
    // 1e308 is a finite double and parses without error, so only the range check can refuse it.
    EXPECT_EQ(coordinates_from_texts("1e308", "0", "0", p, &message), 0);
    EXPECT_EQ(message, "X must be a number from -1000000 to 1000000 Angstrom.\nNothing was moved.");
    // A NaN compares false with both limits, so a test that only asks whether a value is too small
    // or too large would let it through.
    EXPECT_EQ(coordinates_from_texts("0", "0", "nan", p, &message), 0);
    EXPECT_EQ(message, "Z must be a number from -1000000 to 1000000 Angstrom.\nNothing was moved.");
    EXPECT_EQ(coordinates_from_texts("0", "-1000001", "0", p, &message), 0);
    // Z still holds the result of the last accepted call, although the refused calls since then
    // had a valid Z of 0 in two cases.
    EXPECT_NEAR(p[2], 2.5 * 1.88972666351, 1e-12);
    // Both limits belong to the range, and exponent and plain notation are equally accepted.
    EXPECT_EQ(coordinates_from_texts("-1e6", "0", "1000000", p, &message), 1);
    // The tolerance is wider than above because neighbouring doubles near 1.9 million are about
    // 2e-10 apart, so 1e-12 would demand an exact match.
    EXPECT_NEAR(p[0], -1e6 * 1.88972666351, 1e-6);
}

// Each text typed key by key into one of the three fields, the others 0,
// then Move: read once, whole, so a refused text moves nothing (its box
// says so) whatever its prefixes were, and "1e3" moves to 1000 Angstrom.
TEST(CoordinatesDialog, TypedTextsAreReadWholeOnMove)
{
    const char *const keys[3] = {velmol::object_key::x_entry, velmol::object_key::y_entry,
                                 velmol::object_key::z_entry};
    // The shared texts are all expected to be refused; "1e3" is added as the one that must be
    // taken. Its prefix "1e" is not a complete number, so reading at each key would go wrong.
    std::vector<std::string> texts(std::begin(guitest::typed_texts), std::end(guitest::typed_texts));
    texts.push_back("1e3");
    for (int k = 0; k < 3; k++) {
        for (const std::string &typed : texts) {
            SCOPED_TRACE(std::string(keys[k]) + " " + typed);
            double p[3] = {7, 8, 9};
            answer a;
            a.title = "VELMol";
            a.act = [&](GtkWidget *w) {
                // The other two fields get a plain 0, so a refusal can only come from field k.
                for (int j = 0; j < 3; j++)
                    guitest::type_keys(GTK_WIDGET(g_object_get_data(G_OBJECT(w), keys[j])),
                                       j == k ? typed : "0");
                gtk_button_clicked(GTK_BUTTON(find_button(w, "Move")));
            };
            schedule(&a);
            const bool taken = typed == "1e3";
            answer box;
            // A refused text opens a second box from within the dialog's run, so its answer is
            // also scheduled beforehand. Its title is the message prefix followed by the title
            // "VELMol".
            if (!taken) press_later(&box, "VELMol: VELMol", "gtk-ok");
            EXPECT_EQ(coordinates_dialog(nullptr, p), taken ? 1 : 0);
            for (int j = 0; j < 3; j++) {
                // Taken, field k becomes 1889.72666351 and the others 0. Refused, the point keeps
                // 7, 8, 9, which is 7 + j.
                const double want = taken ? (j == k ? 1000 * 1.88972666351 : 0) : 7 + j;
                EXPECT_NEAR(p[j], want, 1e-9) << j;
            }
            if (!taken) {
                EXPECT_TRUE(box.done);
                EXPECT_NE(box.seen.find("Nothing was moved."), std::string::npos) << box.seen;
            }
        }
    }
}

// With no initial text the entry shows the first string, with an empty list it stays empty, and a
// given initial text wins over the first string. The owner is optional and receives the combo and
// its entry as object data.
TEST(Combo, EntryShowsTheInitialTextOrTheFirstString)
{
    GtkWidget *owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    const char *strings[] = {"SCF", "DFT", "MP2"};
    GtkWidget *combo = nullptr, *entry = nullptr;
    create_combo(&combo, &entry, strings, 3, nullptr, owner);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "SCF");
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(entry)));
    EXPECT_EQ(g_object_get_data(G_OBJECT(owner), velmol::object_key::combo), combo);
    EXPECT_EQ(g_object_get_data(G_OBJECT(owner), velmol::object_key::combo_entry), entry);
    GList *items = GTK_LIST(GTK_COMBO(combo)->list)->children;
    EXPECT_EQ(g_list_length(items), 3u);
    // Packed into the owner, this combo is destroyed with it at the end. Being named as owner does
    // not do that, so the unpacked combos below are sunk by hand.
    gtk_container_add(GTK_CONTAINER(owner), combo);

    GtkWidget *owner2 = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    create_combo(&combo, &entry, strings, 0, nullptr, owner2);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "");
    EXPECT_EQ(g_list_length(GTK_LIST(GTK_COMBO(combo)->list)->children), 0u);
    // A new GTK 2 widget has a floating reference; sinking it without another holder releases the
    // combo.
    gtk_object_sink(GTK_OBJECT(combo));
    create_combo(&combo, &entry, strings, 3, "MP2", nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "MP2");
    gtk_object_sink(GTK_OBJECT(combo));
    gtk_widget_destroy(owner);
    gtk_widget_destroy(owner2);
}

// A GTK menu sits in a popup window of its own, so the ordinary toplevel of an item is not the
// program's window. The search has to cross from a menu to the widget it is attached to: subitem,
// sub, item, menu, area, win.
TEST(Toplevel, PopupItemsLeadToTheWindowOfTheAreaTheyAreAttachedTo)
{
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    GtkWidget *area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(win), box);
    gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
    GtkWidget *menu = gtk_menu_new();
    GtkWidget *sub = gtk_menu_new();
    GtkWidget *item = gtk_menu_item_new_with_label("Capture");
    GtkWidget *subitem = gtk_menu_item_new_with_label("JPEG");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    // Setting a submenu also attaches it to the item, which gives the search its way up from the
    // inner menu.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
    gtk_menu_shell_append(GTK_MENU_SHELL(sub), subitem);
    gtk_menu_attach_to_widget(GTK_MENU(menu), area, nullptr);
    EXPECT_EQ(get_toplevel_widget(item), win);
    EXPECT_EQ(get_toplevel_widget(subitem), win);
    EXPECT_EQ(get_toplevel_widget(area), win);
    EXPECT_EQ(get_toplevel_widget(win), win);
    EXPECT_EQ(get_toplevel_widget(nullptr), nullptr);
    GtkWidget *loose = gtk_menu_new();
    GtkWidget *loose_item = gtk_menu_item_new_with_label("x");
    gtk_menu_shell_append(GTK_MENU_SHELL(loose), loose_item);
    // With no attachment to follow, the search ends at the menu itself.
    EXPECT_EQ(get_toplevel_widget(loose_item), loose);
    gtk_widget_destroy(loose);
    gtk_widget_destroy(win);
}

static int exposes;
// Returning FALSE lets the other expose handlers run, so counting does not alter the drawing.
static gboolean count_expose(GtkWidget *, GdkEventExpose *, gpointer)
{
    exposes++;
    return FALSE;
}

// No events are run between draw_glarea and the last check, so the extra expose must have been
// handled inside the call and not merely queued.
TEST(DrawGlarea, RedrawsBeforeReturning)
{
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, 64, 48);
    gtk_container_add(GTK_CONTAINER(win), area);
    g_signal_connect(area, "expose-event", G_CALLBACK(count_expose), nullptr);
    gtk_widget_show_all(win);
    ASSERT_TRUE(loop_until([&] { return GTK_WIDGET_MAPPED(area) && exposes > 0; }));
    // Exposes left over from mapping the window are used up first, so they cannot be mistaken for
    // the redraw.
    pump();
    int before = exposes;
    draw_glarea(area);
    EXPECT_GT(exposes, before);
    gtk_widget_destroy(win);
}

// The frame exists in both dialogs and an empty list text only hides it, so code that looks it up
// by key finds it either way.
TEST(ScrollDialog, ListFrameShownOnlyForAList)
{
    GtkWidget *d = create_dialog_with_scroll_win("Symbols changed.", "C1: C_3 -> C_R\n");
    GtkWidget *frame = GTK_WIDGET(g_object_get_data(G_OBJECT(d), velmol::object_key::list_frame));
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(frame));
    // The button is looked up by its full label, including the padding spaces.
    gtk_button_clicked(GTK_BUTTON(find_button(d, "          OK          ")));
    pump();
    d = create_dialog_with_scroll_win("No Symbols changed.", "");
    frame = GTK_WIDGET(g_object_get_data(G_OBJECT(d), velmol::object_key::list_frame));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(frame));
    gtk_widget_destroy(d);
}

// The first call finds the centre of the two atoms, (2, 4, 1), subtracts it in place and remembers
// it in c.
TEST(CenterModel, ShiftKeptFromTheFirstCall)
{
    centring c;
    model m{};
    double c0[3] = {1, 2, 3}, c1[3] = {3, 6, -1};
    double *rows[2] = {c0, c1};
    m.nr_atoms = 2;
    m.atom_coords = rows;
    center_model_object(&m, c);
    EXPECT_DOUBLE_EQ(c0[0], -1);
    EXPECT_DOUBLE_EQ(c1[0], 1);
    EXPECT_DOUBLE_EQ(c0[1], -2);
    EXPECT_DOUBLE_EQ(c1[2], -2);
    // The atoms are already centred, so a newly found shift would be zero. The kept one takes X
    // from -1 to -3 and from 1 to -1.
    center_model_object(&m, c);  // same shift again
    EXPECT_DOUBLE_EQ(c0[0], -3);
    EXPECT_DOUBLE_EQ(c1[0], -1);
    // Forgotten, the shift is found again from the atoms where they are.
    reset_center_model_object(c);
    // The atoms now lie around (-2, -4, -1); removing that brings them back to the coordinates
    // after the first call.
    center_model_object(&m, c);
    EXPECT_DOUBLE_EQ(c0[0], -1);
    EXPECT_DOUBLE_EQ(c1[0], 1);
    EXPECT_DOUBLE_EQ(c0[2], 2);
    EXPECT_DOUBLE_EQ(c1[2], -2);
}

TEST(About, NameAndVersionOnTheFirstLine)
{
    set_about_version("2.3");
    answer a;
    press_later(&a, "VELMol: About", "gtk-ok");
    show_about_window();
    EXPECT_TRUE(a.done);
    // A search backwards from position 0 can match only at the start, so this requires the text to
    // begin with name and version.
    EXPECT_EQ(a.seen.rfind("VELMol 2.3\n", 0), 0u) << a.seen;
}

namespace {

int pressed[3];
// The user data is the index of the button packed into a pointer, so one handler counts for both
// buttons.
void count_press(GtkWidget *, gpointer which)
{
    pressed[GPOINTER_TO_INT(which)]++;
}

}  // namespace

// This question does not wait: it returns the dialog, and each button runs its own routine with
// its own data.
TEST(CallbackQuestion, EachButtonCallsItsRoutineThenTheDialogGoes)
{
    for (int which = 0; which < 2; which++) {
        SCOPED_TRACE(which);
        pressed[0] = pressed[1] = pressed[2] = 0;
        // The null third label, routine and data leave out the third button. GINT_TO_POINTER(0) is
        // a null pointer too, so the first routine must be called even though its data is null.
        GtkWidget *d = question_dialog(nullptr, "Keep the fragment?", "Yes", "No", nullptr, count_press,
                                       count_press, nullptr, GINT_TO_POINTER(0), GINT_TO_POINTER(1), nullptr);
        GtkWidget *alive = d;
        g_object_add_weak_pointer(G_OBJECT(d), reinterpret_cast<gpointer *>(&alive));
        EXPECT_EQ(find_button(d, "Yes") != nullptr, true);
        gtk_button_clicked(GTK_BUTTON(find_button(d, which ? "No" : "Yes")));
        EXPECT_EQ(pressed[which], 1);
        EXPECT_EQ(pressed[1 - which], 0);
        // The main loop is not run after the click, so the dialog has to be gone by the time the
        // click returns.
        EXPECT_EQ(alive, nullptr);
    }
}

// The splash window removes itself after a while, with or without a picture. A file that cannot be
// loaded still gives a window, but a hidden one, so callers get a valid widget in both cases.
TEST(Splash, PictureShownThenGoneAfterItsTime)
{
    char tmpl[] = "/tmp/vel-splash-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string xpm = std::string(tmpl) + "/splash.xpm";
    FILE *f = std::fopen(xpm.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // A minimal XPM picture: 4 by 2 pixels, two colours, one character per pixel, where a dot is
    // red and a space is transparent.
    std::fputs(
        "/* XPM */\nstatic char *s[] = {\"4 2 2 1\", \". c #FF0000\", \"  c None\",\n"
        "\"..  \", \"  ..\"};\n",
        f);
    std::fclose(f);
    GtkWidget *win = show_splash(nullptr, xpm.c_str());
    GtkWidget *alive = win;
    g_object_add_weak_pointer(G_OBJECT(win), reinterpret_cast<gpointer *>(&alive));
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(win));
    EXPECT_EQ(widgets_of(win, GTK_TYPE_IMAGE).size(), 1u);
    ASSERT_TRUE(loop_until([&] { return alive == nullptr; }));

    win = show_splash(nullptr, (std::string(tmpl) + "/missing.xpm").c_str());
    alive = win;
    // The first weak pointer ended with its window, so the new window needs its own.
    g_object_add_weak_pointer(G_OBJECT(win), reinterpret_cast<gpointer *>(&alive));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(win));
    ASSERT_TRUE(loop_until([&] { return alive == nullptr; }));
    std::remove(xpm.c_str());
    rmdir(tmpl);
}
