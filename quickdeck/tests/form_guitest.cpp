// The Job Parameters window on a display, used as a new user would: open it
// from a build file, choose a calculation, save; the controls' sensitivity
// after each job type; the question before typed preview text is replaced.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "velmol/core/gtk/file_chooser.h"
#include "quickdeck/tests/qd_gui_util.h"
#include "velmol/core/traj_grid.h"

using namespace velmol;

using namespace quickdeck;
using qdgui::active;
using qdgui::choose;
using qdgui::click;
using qdgui::sensitive;
using qdgui::session;
using qdgui::settle;
using qdgui::text_of;

namespace {

// Compared byte for byte with the line that ends the geometry part of a deck. It has no newline of
// its own, so each expectation adds the ones it needs.
const char *kStep1 = "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!";

// The label shows whether the form holds something to write: the tests see "OK" on an untouched
// form and "Save" once the deck text has changed.
std::string button_label(GtkWidget *b)
{
    return gtk_button_get_label(GTK_BUTTON(b));
}

// Puts text straight into the preview's buffer, past the form's controls, so the form meets it as
// an edit by hand and not as a choice it made. The buffer takes its length in bytes, and the text
// must be UTF-8.
void set_preview(qdeck_form *q, const std::string &text)
{
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(q->preview_text));
    gtk_text_buffer_set_text(buf, text.data(), int(text.size()));
    settle();
}

}  // namespace

// Follows one deck from the untouched form to disk, then through two reopenings. The preview text
// is kept in a string, and that string is the standard for the file each time.
TEST(QuickdeckForm, DftOptimisationWithFrequenciesIsSavedAsPreviewed)
{
    session x;
    x.open();
    qdeck_form *q = x.q;
    EXPECT_EQ(button_label(q->button_save), "OK");
    EXPECT_EQ(text_of(q->entry_fname), "water.inp");
    // With no calculation chosen the deck is only the geometry line and the step line, without a
    // final newline.
    EXPECT_EQ(preview_text_of(q), std::string("GEOM=VLB FILE=water.vlb\n") + kStep1);
    EXPECT_TRUE(sensitive(q->combo_qdk[0]));
    EXPECT_FALSE(sensitive(q->combo_qdk[1]));
    EXPECT_EQ(text_of(q->qdk_entry_geom1), "0");
    EXPECT_EQ(text_of(q->qdk_entry_geom2), "1");
    EXPECT_EQ(text_of(q->qdk_entry_geom3), "0.00001");

    // Each job button has its own type combo: job 1 hands sensitivity from combo 0 to combo 1, so
    // the method must be chosen in combo 1 from here on.
    click(q->rb_qdk_job[1]);
    EXPECT_TRUE(active(q->rb_qdk_job[1]));
    EXPECT_FALSE(sensitive(q->combo_qdk[0]));
    EXPECT_TRUE(sensitive(q->combo_qdk[1]));
    choose(q->combo_qdk[1], "DFT");
    EXPECT_TRUE(sensitive(q->combo_basis_qdk));
    EXPECT_TRUE(sensitive(q->combo_DFT_type_qdk));
    EXPECT_FALSE(sensitive(q->combo_SEMI_type_qdk));
    choose(q->combo_basis_qdk, "6-31G");
    click(q->qdk_checkb_prop[B_FREQ]);
    EXPECT_TRUE(active(q->qdk_checkb_prop[B_FREQ]));
    qdgui::type_into(q->qdk_entry_title, "water opt");
    EXPECT_EQ(button_label(q->button_save), "Save");
    const std::string deck = preview_text_of(q);
    // B3LYP was never picked here, so it is what the functional combo starts with. The blanks
    // before some line ends belong to the deck text and must stay in the expected string.
    EXPECT_EQ(deck, std::string("TEXT=water opt\nGEOM=VLB FILE=water.vlb\n") + kStep1 +
                        "\nBASIS=6-31G\nOPTImize\nSCF DFT=B3LYP \nFORCe \nJUMP\nHESS \nFREQ");
    // The picture is taken on every run, into the session's own directory; a second one is kept
    // only when QD_CAPTURE_DIR is set.
    qdgui::capture(q->window, x.path("form.png"));
    if (const char *keep = getenv("QD_CAPTURE_DIR"))
        qdgui::capture(q->window, std::string(keep) + "/form-dft-opt.png");

    click(q->button_save);
    EXPECT_TRUE(q->ended);
    // Save adds one newline to the preview text. The job list beside it holds the deck's bare file
    // name, without the directory.
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.inp")), deck + "\n");
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.ils")), "water.inp\n");
    x.close();

    // The same deck saved again, in two more sessions: one line in the list.
    for (int again = 0; again < 2; again++) {
        x.open();
        // The loaded text ends in the newline that Save added. Putting back the text without it is
        // a real change, which turns the button to "Save", and saving adds the newline again, so
        // the file comes out the same each round.
        EXPECT_EQ(preview_text_of(x.q), deck + "\n");  // the saved deck, unchanged
        set_preview(x.q, deck);                        // the text put back by hand
        EXPECT_EQ(button_label(x.q->button_save), "Save");
        click(x.q->button_save);
        EXPECT_TRUE(x.q->ended);
        x.close();
    }
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.inp")), deck + "\n");
    // Three saves of one name leave one line: a deck already in the list is not appended again.
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.ils")), "water.inp\n");
}

// Opens the form afresh for each row, so that no choice carries over, and turns the sensitivity of
// the controls into a string of 0 and 1 to compare with the row.
TEST(QuickdeckForm, SensitivityAfterEachJobType)
{
    // basis combo, basis label, DFT combo, DFT label, semiempirical combo and
    // label, then the seven check buttons in the form's order.
    struct row {
        // The two literals of a row join into 13 characters, six for the method controls and seven
        // for the properties. For DFT, going from multiplicity 1 to 2 turns "1111101" into
        // "1111001": the fifth property is for closed shells only. The sixth is 0 in every row
        // because it is VCD, which waits for other boxes.
        const char *type, *mult, *sensitive;
    } rows[] = {
        {"Semiempirical", "1",
         "000011"
         "1000000"},
        {"Hartree-Fock", "1",
         "110000"
         "1111101"},
        {"Hartree-Fock", "2",
         "110000"
         "1111001"},
        {"DFT", "1",
         "111100"
         "1111101"},
        {"DFT", "2",
         "111100"
         "1111001"},
        {"MP2", "1",
         "110000"
         "1000001"},
        // Nothing chosen yet: the method controls as they start, no property.
        {"Select type ...", "1",
         "000000"
         "0000000"},
    };
    session x;
    for (const row &r : rows) {
        x.open();
        qdeck_form *q = x.q;
        // The multiplicity goes in before the type, so the type is chosen with the final value in
        // place. The form opens with 1, so only other values are typed.
        if (std::strcmp(r.mult, "1") != 0) qdgui::type_into(q->qdk_entry_geom2, r.mult);
        // Choosing DFT first gives the form a type to leave, so that going back to "Select type
        // ..." is a real change.
        if (std::strcmp(r.type, "Select type ...") == 0) choose(q->combo_qdk[0], "DFT");
        choose(q->combo_qdk[0], r.type);
        std::string got;
        for (GtkWidget *w : {q->combo_basis_qdk, q->label_basis_qdk, q->combo_DFT_type_qdk, q->label_DFT_qdk,
                             q->combo_SEMI_type_qdk, q->label_SEMI_qdk})
            got += sensitive(w) ? '1' : '0';
        for (int b = 0; b < kPropButtons; b++) {
            got += sensitive(q->qdk_checkb_prop[b]) ? '1' : '0';
            EXPECT_FALSE(active(q->qdk_checkb_prop[b])) << r.type;
        }
        // For that last row the first six characters are overwritten, so the string compared is
        // "111100" followed by seven zeros.
        std::string want = r.sensitive;
        // "Select type ..." leaves the method controls as the type before it (DFT) left them.
        if (std::strcmp(r.type, "Select type ...") == 0) want.replace(0, 6, "111100");
        EXPECT_EQ(got, want) << r.type << " multiplicity " << r.mult;
        x.close();
    }

    // VCD follows frequencies and NMR; Pople style takes away what it cannot
    // write, and the geometry mode with it, leaving the buttons on.
    x.open();
    qdeck_form *q = x.q;
    choose(q->combo_qdk[0], "Hartree-Fock");
    // Checked before either box is ticked and again after both are.
    EXPECT_FALSE(sensitive(q->qdk_checkb_prop[B_VCD]));
    click(q->qdk_checkb_prop[B_FREQ]);
    click(q->qdk_checkb_prop[B_NMR]);
    EXPECT_TRUE(sensitive(q->qdk_checkb_prop[B_VCD]));
    click(q->qdk_checkb_prop[B_EFG]);
    click(q->rb_pople);
    for (int b : {B_EFG, B_SPIN, B_NMR, B_COSMO})
        EXPECT_FALSE(sensitive(q->qdk_checkb_prop[b])) << prop_button_labels[b];
    // Losing sensitivity does not untick a box, so the choices are still there when the style goes
    // back to VEL.
    EXPECT_TRUE(active(q->qdk_checkb_prop[B_EFG]));
    EXPECT_TRUE(active(q->qdk_checkb_prop[B_NMR]));
    for (GtkWidget *w : {q->g_label, q->rb_referenced, q->rb_included}) EXPECT_FALSE(sensitive(w));
    // The 15 characters are the whole first line with its newline. Nothing follows the slash
    // because no basis was chosen, and the EFG box, though still ticked, adds no word.
    EXPECT_EQ(preview_text_of(q).compare(0, 15, "# HF/ Freq Nmr\n"), 0) << preview_text_of(q);
    click(q->rb_vel);
    for (int b : {B_EFG, B_SPIN, B_NMR, B_COSMO}) EXPECT_TRUE(sensitive(q->qdk_checkb_prop[b]));
    EXPECT_TRUE(sensitive(q->rb_included));
}

// Text that came from a file is not text the user typed, so the form may replace it without
// asking. The loaded deck lacks the step line and ends in a newline, unlike a generated one, so
// the comparisons tell which of the two is shown.
TEST(QuickdeckForm, LoadedDeckIsRegeneratedByTheFirstChange)
{
    session x;
    const std::string loaded = "GEOM=VLB FILE=water.vlb\nBASIS=sto-3g\nSCF \n";
    qdtest::write_file(x.path("mol/water.inp"), loaded);
    x.open();
    qdeck_form *q = x.q;
    ASSERT_EQ(preview_text_of(q), loaded);
    // A question, were one asked, is answered, so that it fails here and
    // does not wait.
    qdgui::dialog_answers none(q->window, {1});
    choose(q->combo_qdk[0], "Hartree-Fock");
    choose(q->combo_basis_qdk, "sto-3g");
    EXPECT_TRUE(none.titles.empty());
    EXPECT_EQ(preview_text_of(q), std::string("GEOM=VLB FILE=water.vlb\n") + kStep1 + "\nBASIS=sto-3g\nSCF ");
    EXPECT_EQ(button_label(q->button_save), "Save");
    // Cancel writes nothing.
    click(q->button_cancel);
    EXPECT_TRUE(q->ended);
    // The deck on disk is still the loaded one, although the preview had already been regenerated.
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.inp")), loaded);
}

// Answers the same question both ways: 0 keeps the typed text, 1 lets the form write its own. Both
// questions are raised by clicking the same box.
TEST(QuickdeckForm, TypedTextIsReplacedOnlyAfterTheQuestion)
{
    session x;
    x.open();
    qdeck_form *q = x.q;
    choose(q->combo_qdk[0], "Semiempirical");
    // The typed text is the generated deck plus one line, so it has no FREQ; the check further
    // down relies on that.
    const std::string typed = preview_text_of(q) + "\nby hand";
    set_preview(q, typed);
    // typing alone: the preview shows what the user did
    EXPECT_FALSE(gtk_widget_get_visible(q->preview_note));
    {
        // Keep: the typed text stays.
        qdgui::dialog_answers keep(q->window, {0});
        keep.close_main_first = true;  // refused while the question waits
        click(q->qdk_checkb_prop[B_FREQ]);
        EXPECT_FALSE(q->ended);
        EXPECT_NE(q->window, nullptr);
        // Stops the test here if no box came, since the next line indexes the first text.
        ASSERT_EQ(keep.texts.size(), 1u);
        EXPECT_NE(keep.texts[0].find("typed"), std::string::npos) << keep.texts[0];
    }
    EXPECT_EQ(preview_text_of(q), typed);
    // The ticked box is in the form and not in the deck: the window says so
    // above the preview.
    EXPECT_TRUE(active(q->qdk_checkb_prop[B_FREQ]));
    EXPECT_EQ(typed.find("FREQ"), std::string::npos);
    EXPECT_TRUE(gtk_widget_get_visible(q->preview_note));
    EXPECT_TRUE(gtk_widget_get_mapped(q->preview_note_label));
    // The label breaks its text between these words, so the searched string needs the newline too.
    EXPECT_NE(std::string(gtk_label_get_text(GTK_LABEL(q->preview_note_label))).find("not in the\npreview"),
              std::string::npos);
    {
        qdgui::dialog_answers replace(q->window, {1});
        // This second click unticks the box again. With answer 1 the deck is rebuilt from the
        // form, the typed line goes, and form and preview agree, so the note is hidden.
        click(q->qdk_checkb_prop[B_FREQ]);
        EXPECT_EQ(replace.texts.size(), 1u);
    }
    EXPECT_EQ(preview_text_of(q).find("by hand"), std::string::npos);
    EXPECT_FALSE(gtk_widget_get_visible(q->preview_note));
}

TEST(QuickdeckForm, FailedSaveKeepsTheWindowAndTheJobList)
{
    session x;
    // A directory of that name makes opening the deck for writing fail even for root, whom a
    // read-only file would not stop.
    mkdir(x.path("mol/water.inp").c_str(), 0700);  // a directory cannot be replaced by the deck
    x.open();
    qdeck_form *q = x.q;
    choose(q->combo_qdk[0], "Semiempirical");
    qdgui::dialog_answers ok(q->window, {GTK_RESPONSE_OK});
    click(q->button_save);
    EXPECT_FALSE(q->ended);
    ASSERT_EQ(ok.titles.size(), 1u);
    EXPECT_EQ(ok.titles[0], "Job Parameters: Input File Problem");
    EXPECT_NE(ok.texts[0].find("Unable to open " + x.path("mol/water.inp") + " for writting."),
              std::string::npos)
        << ok.texts[0];
    // The job list must not name a deck that was never written, so a failed save leaves no list
    // behind.
    EXPECT_FALSE(qdtest::exists(x.path("mol/water.ils")));
    // A new name, and the same form saves.
    qdgui::type_into(q->entry_fname, "second");
    // The name was typed without an extension and the deck is saved as second.inp. The list keeps
    // the build file's name, water.ils, whatever the deck is called.
    click(q->button_save);
    EXPECT_TRUE(q->ended);
    // The preview is read after the form has ended, so ending must leave the widgets alive until
    // the session closes.
    EXPECT_EQ(qdtest::read_file(x.path("mol/second.inp")), preview_text_of(q) + "\n");
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.ils")), "second.inp\n");
}

// The multiplicity is set to 2 first, so that choosing MP2 is what brings up the box. The type
// then falls back to "Select type ..." and does not stay on a method the form cannot write.
TEST(QuickdeckForm, MP2ForAnOpenShellShowsTheBoxAndResetsTheType)
{
    session x;
    x.open();
    qdeck_form *q = x.q;
    qdgui::type_into(q->qdk_entry_geom2, "2");
    qdgui::dialog_answers ok(q->window, {});
    choose(q->combo_qdk[0], "MP2");
    // The box may come up after the choice has returned, so the test waits for it before counting.
    ASSERT_TRUE(qdgui::wait_until([&] { return !ok.titles.empty(); }));
    ASSERT_EQ(ok.titles.size(), 1u);
    EXPECT_EQ(ok.titles[0], "VEL Input Builder");
    EXPECT_NE(ok.texts[0].find("MP2 only available for closed shell calculations (i.e. "
                               "Multiplicity=1)"),
              std::string::npos);
    EXPECT_EQ(text_of(q->entry_combo_qdk[0]), "Select type ...");
}

// The button follows the deck text and not the file name: the loaded text is unchanged, so it
// stays "OK", and clicking it closes the form without writing a copy or a job list.
TEST(QuickdeckForm, NewFileNameAloneWritesNothing)
{
    session x;
    const std::string loaded = "GEOM=VLB FILE=water.vlb\nBASIS=sto-3g\nSCF \n";
    qdtest::write_file(x.path("mol/water.inp"), loaded);
    x.open();
    qdeck_form *q = x.q;
    EXPECT_EQ(button_label(q->button_save), "OK");
    qdgui::type_into(q->entry_fname, "copy");
    EXPECT_EQ(button_label(q->button_save), "OK");
    click(q->button_save);
    EXPECT_TRUE(q->ended);
    EXPECT_FALSE(qdtest::exists(x.path("mol/copy.inp")));
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.inp")), loaded);
    EXPECT_FALSE(qdtest::exists(x.path("mol/water.ils")));
}

// Included geometry makes the form show a box on saving. The callback records whether the deck
// exists at the moment the box is seen; the one false entry proves both that the box came once and
// that nothing had been written by then.
TEST(QuickdeckForm, StandaloneBoxComesBeforeTheDeckIsWritten)
{
    session x;
    x.open();
    qdeck_form *q = x.q;
    choose(q->combo_qdk[0], "Semiempirical");
    click(q->rb_included);
    const std::string deck = x.path("mol/water.inp");
    std::vector<bool> deck_there;
    qdgui::dialog_answers ok(q->window, {GTK_RESPONSE_OK});
    ok.on_seen = [&](const std::string &) { deck_there.push_back(qdtest::exists(deck)); };
    click(q->button_save);
    EXPECT_TRUE(q->ended);
    ASSERT_EQ(ok.titles, std::vector<std::string>({"Job Parameters: Standalone Input File"}));
    EXPECT_EQ(deck_there, std::vector<bool>({false}));
    EXPECT_EQ(qdtest::read_file(deck), preview_text_of(q) + "\n");
}

// Does the session's work by hand, because here "-none" stands where the build file would be
// named. The start call fills the model and files, the buffers are reset, and only then is the
// window made from them.
TEST(QuickdeckForm, WithoutBuildFileOnlyIncludedGeometry)
{
    qdtest::scratch s;
    const std::string deck = s.path("old.inp");
    qdtest::write_file(deck, "GEOM=VEL\nO 0 0 0\nH 0 0.757 0.586\n");
    auto m = std::make_unique<deck_model>();
    deck_files files;
    const char *argv[] = {"quickdeck", "-none", deck.c_str()};
    ASSERT_EQ(start_quickdeck(3, argv, *m, files), 1);
    reset_buffer_values(*m);
    qdeck_form *q = create_qdeck_window(*m, files);
    gtk_widget_show(q->window);
    settle();
    EXPECT_EQ(text_of(q->entry_fname), "old.inp");
    EXPECT_EQ(preview_text_of(q), "GEOM=VEL\nO 0 0 0\nH 0 0.757 0.586\n");
    // With no build file there is nothing to refer to, so the choice between referenced and
    // included geometry is off, while the deck style can still be changed.
    for (GtkWidget *w : {q->input_label, q->g_label, q->rb_referenced, q->rb_included})
        EXPECT_FALSE(sensitive(w));
    EXPECT_TRUE(sensitive(q->rb_vel));
    EXPECT_TRUE(sensitive(q->rb_pople));
    choose(q->combo_qdk[0], "Semiempirical");
    // The atoms are taken over from the loaded deck and written anew: symbols in lower case,
    // coordinates with six decimals, so 0.757 becomes 0.757000. PM3 was not picked here; it is
    // what the semiempirical combo starts with.
    EXPECT_EQ(preview_text_of(q), std::string("GEOM=VEL \no             0.000000     0.000000     0.000000\n"
                                              "h             0.000000     0.757000     0.586000\n") +
                                      kStep1 + "\nSEMI=PM3 ");
    // No session closes this form, so it is destroyed here, while the model and files it was made
    // from still exist.
    destroy_qdeck_form(q);
    settle();
}

namespace {

// Stands in for the user in the file chooser: a name in a folder, accepted.
struct chooser_answer {
    std::string folder, name, folder_seen;
    // Static, because the runner is a plain function with a data pointer; data must point to a
    // chooser_answer that lives as long as the runner is set.
    static int run(GtkWidget *dialog, void *data)
    {
        chooser_answer *a = static_cast<chooser_answer *>(data);
        gtk_widget_show(dialog);
        settle();
        // GTK returns a newly allocated string, or null when there is no current folder; null is
        // recorded as an empty string.
        gchar *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        a->folder_seen = folder ? folder : "";
        g_free(folder);
        // GTK loads a folder asynchronously, so events are let through before the name is set and
        // again before the dialog is accepted.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), a->folder.c_str());
        settle();
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), a->name.c_str());
        settle();
        return GTK_RESPONSE_ACCEPT;
    }
};

}  // namespace

TEST(QuickdeckForm, BrowseNamesTheDeck)
{
    session x;
    x.open();
    qdeck_form *q = x.q;
    chooser_answer a{x.path("mol"), "chosen.inp", ""};
    velmol::set_file_dialog_runner(chooser_answer::run, &a);
    click(q->button_browse);
    // The runner is set for the whole program and points to a local object, so it is taken away as
    // soon as the click is done.
    velmol::set_file_dialog_runner(nullptr, nullptr);
    EXPECT_EQ(a.folder_seen, x.path("mol"));  // it opened where the deck is
    // The build file was named with its directory, so the entry gets the whole path.
    EXPECT_EQ(text_of(q->entry_fname), x.path("mol/chosen.inp"));
    // A new name alone writes nothing, so a type is chosen to give Save a changed deck.
    choose(q->combo_qdk[0], "Semiempirical");
    click(q->button_save);
    EXPECT_TRUE(q->ended);
    EXPECT_EQ(qdtest::read_file(x.path("mol/chosen.inp")), preview_text_of(q) + "\n");
    // The entry holds a whole path, yet the list gets only the file name.
    EXPECT_EQ(qdtest::read_file(x.path("mol/water.ils")), "chosen.inp\n");
}
