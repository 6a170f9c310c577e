// Rules of the Job Parameters form, driven headless through the form
// record: each case acts on the controls as a user would and compares the
// deck text that results.
#include "quickdeck/job_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quickdeck/tests/qd_test_util.h"

using namespace quickdeck;

namespace {

// Has no newline at its end so that options such as " MULT=2" can be appended to the same line.
const char *kHead = "GEOM=VLB FILE=w.vlb";
// The step lines carry their newline. A deck with nothing after step 1 ends without one, which is
// why some expected texts cut off the last character.
const char *kStep1 = "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\n";
const char *kStep2 = "!!!!!!!!!!! STEP 2 !!!!!!!!!!!!!!\n";
const char *kStep3 = "!!!!!!!!!!! STEP 3 !!!!!!!!!!!!!!\n";

// One form with its model, set up as if a build file w.vlb had been read. The catalogue is a
// member too, since form_init is given its address and it has to stay valid while the form is
// used.
struct form_fixture {
    basis_catalogue cat;
    std::unique_ptr<deck_model> m = qdtest::fresh_model();
    form_state f;
    form_fixture()
    {
        // Entry 0 is the empty choice and counts in basis_labels_num, so one real basis makes a
        // count of 2. The label list and the basies_o list run in parallel.
        cat.basis_labels = {"", "6-31G*"};
        cat.basies_o = {"", "6-31G*"};
        cat.basis_labels_num = 2;
        m->geom_file_name = "w.vlb";
        form_init(f, &cat, true);
    }
};

using action = std::function<void(form_state &, deck_model &)>;

// This and the helpers after it only build an action; nothing happens to a form until the test
// calls it. That lets a case list its steps as plain data.
action job(int j)
{
    return [j](form_state &f, deck_model &m) { form_choose_job(f, m, j); };
}
// The job is read from the form when the action runs, not when it is built, so a type that follows
// job(1) applies to the optimisation. The text is captured as a bare pointer, so pass string
// literals, which outlive the stored action.
action type(const char *t)
{
    return [t](form_state &f, deck_model &m) { form_set_job_type(f, m, f.job, t); };
}
action basis(const char *b)
{
    return [b](form_state &f, deck_model &m) { form_set_basis(f, m, b); };
}
action mult(const char *t)
{
    return [t](form_state &f, deck_model &m) { form_set_multiplicity(f, m, t); };
}
// Ticks or unticks one button through the same call the form uses, so the side effects on other
// buttons and on the steps take place as well.
action check(int b, bool on)
{
    return [b, on](form_state &f, deck_model &m) { form_set_check(f, m, b, on); };
}
action dft(const char *t)
{
    return [t](form_state &f, deck_model &m) { form_set_dft(f, m, t); };
}

// The numerical-Hessian step and the repeated job of an open-shell DFT job.
std::string numhess_steps(const char *method_line, const char *repeat_line, bool force)
{
    // method_line goes inside step 2 and must end in a newline; repeat_line closes the deck and
    // must not. With force unset the FORCe line is left out, as the semiempirical cases expect.
    return std::string(kStep2) + "NUMHess\nGEOM  PRINt=1 NOORient\n" + method_line +
           (force ? "FORCe \n" : "") + "JUMP\nGEOM  PRINt=1\nFREQ\n" + kStep3 + repeat_line;
}

// A case is a list of actions applied in order to a new form, and the complete preview text they
// must lead to.
struct rule_case {
    const char *name;
    std::vector<action> actions;
    std::string deck;
};

std::vector<rule_case> cases()
{
    const std::string h = std::string(kHead) + "\n" + kStep1;
    // Prefix for the open-shell cases: the multiplicity goes on the GEOM line, ahead of the step
    // line. Where no method follows, the cases drop the final newline of the prefix.
    const std::string h2 = std::string(kHead) + " MULT=2\n" + kStep1;
    // Frequencies decide the number of steps. In the closed-shell DFT and Hartree-Fock cases HESS
    // and FREQ stay in step 1. Open-shell DFT, semiempirical, MP2 and COSMO cases compute the
    // Hessian numerically in step 2 and repeat the method in step 3. Order matters as well: MP2
    // clears a basis chosen earlier, and a new multiplicity or job clears the job type, so moving
    // an action within a case changes its expected deck.
    return {
        {"closed-shell DFT frequencies are analytic in one step",
         {type("DFT"), basis("6-31G*"), check(B_FREQ, true)},
         h + "BASIS=6-31G*\nSCF DFT=B3LYP \nHESS \nFREQ"},
        {"open-shell DFT frequencies take a numerical Hessian and a third step",
         {mult("2"), type("DFT"), basis("6-31G*"), check(B_FREQ, true)},
         h2 + "BASIS=6-31G*\nSCF DFT=B3LYP \n" + numhess_steps("SCF DFT=B3LYP \n", "SCF DFT=B3LYP ", true)},
        {"Hartree-Fock optimisation forces in its loop and stays one step with frequencies",
         {job(1), type("Hartree-Fock"), basis("6-31G*"), check(B_FREQ, true)},
         h + "BASIS=6-31G*\nOPTImize\nSCF \nFORCe \nJUMP\nHESS \nFREQ"},
        // The third step repeats the method; a variant goes with it only for DFT.
        {"semiempirical frequencies: three steps, no forces in the Hessian step",
         {type("Semiempirical"), check(B_FREQ, true)},
         h + "SEMI=PM3 \n" + numhess_steps("SEMI=PM3 \n", "SEMI ", false)},
        {"semiempirical type follows into the steps",
         {type("Semiempirical"), check(B_FREQ, true),
          [](form_state &f, deck_model &m) { form_set_semi(f, m, "AM1"); }, check(B_POP, true)},
         h + "SEMI=AM1 \nPOP\n" + numhess_steps("SEMI=AM1 \n", "SEMI ", false)},
        {"MP2 frequencies force in the Hessian step",
         {type("MP2"), basis("6-31G*"), check(B_FREQ, true)},
         h + "BASIS=6-31G*\nSCF LOCAlize=Pipek\nMP2 \n" +
             numhess_steps("SCF LOCAlize=Pipek\nMP2 \n", "SCF LOCAlize=Pipek\nMP2 ", true)},
        {"MP2 empties a basis chosen before it",
         {type("Hartree-Fock"), basis("6-31G*"), type("MP2")},
         h + "SCF LOCAlize=Pipek\nMP2 "},
        {"MP2 refused for an open shell", {mult("2"), type("MP2")}, h2.substr(0, h2.size() - 1)},
        {"MP2 refused for an open shell empties the basis too",
         {type("Hartree-Fock"), basis("6-31G*"), mult("2"), type("MP2")},
         h2.substr(0, h2.size() - 1)},
        {"analytic Hessian becomes numerical with COSMO",
         {type("DFT"), basis("6-31G*"), check(B_FREQ, true), check(B_COSMO, true)},
         h + "BASIS=6-31G*\nCOSMO\nSCF DFT=B3LYP \n" +
             numhess_steps("SCF DFT=B3LYP \n", "SCF DFT=B3LYP ", true)},
        {"COSMO off again keeps the three steps",
         {type("DFT"), basis("6-31G*"), check(B_FREQ, true), check(B_COSMO, true), check(B_COSMO, false)},
         h + "BASIS=6-31G*\nSCF DFT=B3LYP \n" + numhess_steps("SCF DFT=B3LYP \n", "SCF DFT=B3LYP ", true)},
        {"COSMO first, then frequencies",
         {type("DFT"), check(B_COSMO, true), check(B_FREQ, true)},
         h + "COSMO\nSCF DFT=B3LYP \n" + numhess_steps("SCF DFT=B3LYP \n", "SCF DFT=B3LYP ", true)},
        {"frequencies off fall back to one step",
         {mult("2"), type("DFT"), check(B_FREQ, true), check(B_FREQ, false)},
         h2 + "SCF DFT=B3LYP "},
        {"multiplicity change resets the job type and the properties",
         {type("DFT"), check(B_POP, true), check(B_COSMO, true), mult("3")},
         std::string(kHead) + " MULT=3\n" + std::string(kStep1, std::strlen(kStep1) - 1)},
        {"COSMO survives a multiplicity change without a job type",
         {check(B_COSMO, true), check(B_POP, true), mult("3")},
         std::string(kHead) + " MULT=3\n" + kStep1 + "COSMO"},
        {"a new functional reaches the third step at the next toggle",
         {mult("2"), type("DFT"), check(B_FREQ, true), dft("PBE")},
         h2 + "SCF DFT=PBE \n" + numhess_steps("SCF DFT=PBE \n", "SCF DFT=B3LYP ", true)},
        {"... and does at the next toggle",
         {mult("2"), type("DFT"), check(B_FREQ, true), dft("PBE"), check(B_POP, true)},
         h2 + "SCF DFT=PBE \nPOP\n" + numhess_steps("SCF DFT=PBE \n", "SCF DFT=PBE ", true)},
        {"switching to optimisation clears job type and properties",
         {type("DFT"), check(B_FREQ, true), check(B_POP, true), job(1)},
         h + "OPTImize\nJUMP"},
        {"and back to a single point",
         {job(1), type("DFT"), check(B_FREQ, true), job(0)},
         h.substr(0, h.size() - 1)},
        {"density properties go on the PROP line",
         {type("Hartree-Fock"), check(B_EFG, true), check(B_SPIN, true), check(B_NMR, true),
          check(B_FREQ, true), check(B_VCD, true)},
         h + "SCF \nNMR VCD \nHESS \nPROP EFG SPIN\nFREQ"},
        {"VCD goes off with NMR",
         {type("Hartree-Fock"), check(B_NMR, true), check(B_FREQ, true), check(B_VCD, true),
          check(B_NMR, false)},
         h + "SCF \nHESS \nFREQ"},
        {"semiempirical empties the basis",
         {type("DFT"), basis("6-31G*"), type("Semiempirical")},
         h + "SEMI=PM3 "},
    };
}

}  // namespace

TEST(JobRules, DeckOfEachCase)
{
    for (const rule_case &c : cases()) {
        // A new fixture for each case, so that no tick, basis or job type carries over from the
        // one before.
        form_fixture x;
        for (const action &a : c.actions) a(x.f, *x.m);
        EXPECT_EQ(x.f.preview, c.deck) << c.name;
        // Each case changes something, so the deck must be marked as unsaved even where the result
        // is little more than the GEOM line.
        EXPECT_EQ(x.f.output_not_saved, 1) << c.name;
    }
}

// The refused choice leaves no trace in the model: the combo returns to its prompt and the method
// pointer stays null. The message lands in the form's dialogs list, which lets the test read it
// without a window.
TEST(JobRules, MP2OpenShellShowsTheDialogAndResetsTheCombo)
{
    form_fixture x;
    // The multiplicity has to be set first, because it is the open shell that makes the MP2 choice
    // fail.
    form_set_multiplicity(x.f, *x.m, "2");
    form_set_job_type(x.f, *x.m, 0, "MP2");
    EXPECT_EQ(x.f.job_type[0], "Select type ...");
    ASSERT_EQ(x.f.dialogs.size(), 1u);
    EXPECT_EQ(x.f.dialogs[0], "MP2 only available for closed shell calculations (i.e. Multiplicity=1)");
    EXPECT_EQ(x.m->method[0][0], nullptr);
}

TEST(JobRules, MP2EmptiesTheBasisValueAndLocalises)
{
    form_fixture x;
    form_set_job_type(x.f, *x.m, 0, "DFT");
    form_set_basis(x.f, *x.m, "6-31G*");
    form_set_job_type(x.f, *x.m, 0, "MP2");
    // The entry keeps showing the basis; the deck has none until one is chosen.
    EXPECT_EQ(x.m->basis[0], "");
    EXPECT_EQ(x.f.basis_entry, "6-31G*");
    // This slot supplies the value the deck writes as LOCAlize=Pipek on the SCF line. MP2 fills it
    // in, and changing to DFT must empty it again, or the DFT deck would carry the localisation
    // along.
    EXPECT_EQ(x.m->method_SCF[0][0][12], "Pipek");
    form_set_job_type(x.f, *x.m, 0, "DFT");
    EXPECT_EQ(x.m->method_SCF[0][0][12], "");
}

TEST(JobRules, SensitivityAfterEachJobType)
{
    // basis, DFT, semiempirical, then the seven check buttons in form order.
    struct row {
        const char *type;
        const char *mult;
        // Adjacent literals join into one string of ten characters: "110" then "1111101" means
        // basis and DFT usable, semiempirical not, and of the seven buttons only the sixth greyed
        // out. With multiplicity 2 the fifth button goes off as well for Hartree-Fock and DFT.
        const char *sensitive;  // 10 flags
    } rows[] = {
        {"Semiempirical", "1",
         "001"
         "1000000"},
        {"Hartree-Fock", "1",
         "100"
         "1111101"},
        {"Hartree-Fock", "2",
         "100"
         "1111001"},
        {"DFT", "1",
         "110"
         "1111101"},
        {"DFT", "2",
         "110"
         "1111001"},
        {"MP2", "1",
         "100"
         "1000001"},
    };
    for (const row &r : rows) {
        form_fixture x;
        // Done before the job type is chosen, since a change of multiplicity resets the type and
        // would undo the state to be checked. For "1" the form keeps its initial multiplicity.
        if (std::string(r.mult) != "1") form_set_multiplicity(x.f, *x.m, r.mult);
        form_set_job_type(x.f, *x.m, 0, r.type);
        // Builds the flags in the same order as the table, so a mismatch shows at once which
        // control differs.
        std::string got;
        got += x.f.basis_sensitive ? '1' : '0';
        got += x.f.dft_sensitive ? '1' : '0';
        got += x.f.semi_sensitive ? '1' : '0';
        for (int b = 0; b < kPropButtons; b++) got += x.f.check_sensitive[b] ? '1' : '0';
        EXPECT_EQ(got, r.sensitive) << r.type << " mult " << r.mult;
        // Choosing a job type makes buttons available but ticks none of them.
        for (bool on : x.f.check_on) EXPECT_FALSE(on);
    }
    // "Select type ..." leaves the method controls alone and the checks off.
    form_fixture x;
    form_set_job_type(x.f, *x.m, 0, "DFT");
    form_set_job_type(x.f, *x.m, 0, "Select type ...");
    EXPECT_TRUE(x.f.basis_sensitive);
    EXPECT_TRUE(x.f.dft_sensitive);
    for (bool s : x.f.check_sensitive) EXPECT_FALSE(s);
}

// VCD becomes available only once both frequencies and NMR are ticked; frequencies alone are not
// enough. Losing either one takes it away again: here frequencies go off, and a case in the table
// above does the same with NMR.
TEST(JobRules, VcdNeedsFrequenciesAndNmr)
{
    form_fixture x;
    form_set_job_type(x.f, *x.m, 0, "Hartree-Fock");
    EXPECT_FALSE(x.f.check_sensitive[B_VCD]);
    form_set_check(x.f, *x.m, B_FREQ, true);
    EXPECT_FALSE(x.f.check_sensitive[B_VCD]);
    form_set_check(x.f, *x.m, B_NMR, true);
    EXPECT_TRUE(x.f.check_sensitive[B_VCD]);
    form_set_check(x.f, *x.m, B_VCD, true);
    form_set_check(x.f, *x.m, B_FREQ, false);
    EXPECT_FALSE(x.f.check_sensitive[B_VCD]);
    EXPECT_FALSE(x.f.check_on[B_VCD]);
    // Greying out the button is not sufficient. The property must leave the model too, because the
    // deck is written from there and would still ask for VCD.
    EXPECT_FALSE(prop_on(*x.m, 0, 0, "VCD"));
}

// Style 1 is the Pople deck, which disables the geometry mode and several property buttons. Going
// back to style 0 must enable them again.
TEST(JobRules, PopleStyleSensitivity)
{
    form_fixture x;
    form_set_check(x.f, *x.m, B_NMR, true);
    form_set_input_style(x.f, *x.m, 1);
    EXPECT_FALSE(x.f.geom_mode_sensitive);
    // NMR is greyed out here only because no job type has been chosen yet. After Hartree-Fock is
    // picked below it becomes usable in this style, while the other three stay off.
    for (int b : {B_EFG, B_SPIN, B_NMR, B_COSMO}) EXPECT_FALSE(x.f.check_sensitive[b]);
    EXPECT_TRUE(x.f.check_on[B_NMR]);  // left on
    form_set_job_type(x.f, *x.m, 0, "Hartree-Fock");
    for (int b : {B_EFG, B_SPIN, B_VCD, B_COSMO}) EXPECT_FALSE(x.f.check_sensitive[b]);
    EXPECT_TRUE(x.f.check_sensitive[B_NMR]);
    // Nothing follows the slash because no basis was chosen, and no atom lines follow "0 1", the
    // charge and multiplicity, because the model has no atoms.
    EXPECT_EQ(x.f.preview, "# HF/\n\nVEL Calculation\n\n0 1\n");
    form_set_input_style(x.f, *x.m, 0);
    EXPECT_TRUE(x.f.geom_mode_sensitive);
    EXPECT_TRUE(x.f.check_sensitive[B_COSMO]);
}

// Entries that are too long are cut at the end and not refused. The charge keeps ten characters,
// sign included: "-12345678901" becomes "-123456789", which is a different number.
TEST(JobRules, EntriesAreStoredWithinTheirWidths)
{
    form_fixture x;
    form_set_title(x.f, *x.m, std::string(600, 't').c_str());
    form_set_memory(x.f, *x.m, std::string(60, '9').c_str());
    form_set_charge(x.f, *x.m, "-12345678901");
    form_set_symmetry(x.f, *x.m, "0.001");
    EXPECT_EQ(x.m->title.size(), 499u);
    EXPECT_EQ(x.m->memory.size(), 49u);
    EXPECT_EQ(x.m->geom_options[1], "-123456789");
    EXPECT_EQ(x.m->geom_options[0], "0.001");
}

TEST(JobRules, WithoutBuildFileTheGeometryIsIncluded)
{
    basis_catalogue cat;
    auto m = qdtest::fresh_model();
    // Set by hand because no reader has run. The count, the coordinates and the symbols describe
    // the same atoms and must agree in length.
    m->Geom_ATOMS = 1;
    m->XNuc.push_back({0, 0, 0});
    m->AtSymb.push_back("he");
    form_state f;
    // With false for the build file there is nothing a FILE= reference could name, so the form
    // changes to geometry mode 1 and writes the atoms into the deck.
    form_init(f, &cat, false);
    // An empty title adds no TEXT= line, but as a change of the form it makes the preview be
    // generated, which is all the test needs.
    form_set_title(f, *m, "");
    EXPECT_EQ(m->geom_mode, 1);
    EXPECT_EQ(f.preview,
              "GEOM=VEL \nhe             0.000000     0.000000     0.000000\n"
              "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!");
}

namespace {

// Answers the replace question as told and counts how often it was asked.
struct asker {
    // False stands for Keep and true for Replace, so an asker left as it is protects the typed
    // text.
    bool replace = false;
    std::vector<std::string> asked;
    // Static so that it can serve as a plain callback; the object arrives through the data
    // pointer. ask_replace and ask_data therefore have to be set together, with ask_data pointing
    // at an asker that is still alive when the form changes.
    static bool answer(const std::string &q, void *data)
    {
        asker *a = static_cast<asker *>(data);
        a->asked.push_back(q);
        return a->replace;
    }
};

}  // namespace

// A loaded deck is on disk, not in the preview alone: the first change of
// the form regenerates the preview unasked, as a change of a generated deck
// does.
TEST(JobRules, LoadedDeckIsRegeneratedByTheFirstChange)
{
    qdtest::scratch s;
    form_fixture x;
    deck_files files;
    files.has_vlb = true;
    files.input_file_name = s.path("w.inp");
    // The deck has to exist before show_first_preview runs, which loads it from input_file_name as
    // the first preview.
    qdtest::write_file(files.input_file_name, "loaded deck\n");
    asker a;
    x.f.ask_replace = asker::answer;
    x.f.ask_data = &a;
    show_first_preview(x.f, *x.m, files);
    ASSERT_EQ(x.f.preview, "loaded deck\n");
    // Text just loaded equals the file, so there is nothing to save yet.
    EXPECT_EQ(x.f.output_not_saved, 0);
    form_set_job_type(x.f, *x.m, 0, "DFT");
    EXPECT_TRUE(a.asked.empty());
    EXPECT_EQ(x.f.preview, std::string(kHead) + "\n" + kStep1 + "SCF DFT=B3LYP ");
    EXPECT_EQ(x.f.output_not_saved, 1);
    // Regenerating changes the preview only. The file keeps its old text until the user saves.
    EXPECT_EQ(qdtest::read_file(files.input_file_name), "loaded deck\n");
}

// Typed text is protected in two ways: with no callback set it is simply kept, and with one set it
// is replaced only when the answer says so.
TEST(JobRules, TypedPreviewTextIsKeptUnasked)
{
    form_fixture x;
    form_set_job_type(x.f, *x.m, 0, "Hartree-Fock");
    form_edit_preview(x.f, "BASIS=by hand\nSCF \n");
    // Without anyone to ask, nothing typed is thrown away.
    form_set_check(x.f, *x.m, B_POP, true);
    EXPECT_EQ(x.f.preview, "BASIS=by hand\nSCF \n");
    asker a;
    a.replace = true;
    x.f.ask_replace = asker::answer;
    x.f.ask_data = &a;
    form_set_title(x.f, *x.m, "t");
    ASSERT_EQ(a.asked.size(), 1u);
    EXPECT_NE(a.asked[0].find("typed"), std::string::npos);
    // POP is in the new deck although it was ticked while the typed text was kept. The form's
    // changes go into the model at once, and only the preview lags behind.
    EXPECT_EQ(x.f.preview, "TEXT=t\n" + std::string(kHead) + "\n" + kStep1 + "SCF \nPOP");
}

// After Keep the form and the preview disagree (a ticked Population Analysis
// that the deck lacks): the note says so until Replace brings the form in,
// and typing alone, which the user sees, raises no note.
TEST(JobRules, KeptTextIsMarkedBehindTheFormUntilReplaced)
{
    form_fixture x;
    // Starts out answering Keep; the test changes the answer further down.
    asker a;
    x.f.ask_replace = asker::answer;
    x.f.ask_data = &a;
    form_set_job_type(x.f, *x.m, 0, "Hartree-Fock");
    EXPECT_EQ(preview_behind_text(x.f), "");
    form_edit_preview(x.f, "BASIS=by hand\nSCF \n");
    EXPECT_EQ(preview_behind_text(x.f), "");
    form_set_check(x.f, *x.m, B_POP, true);
    ASSERT_EQ(a.asked.size(), 1u);
    EXPECT_TRUE(x.f.check_on[B_POP]);
    EXPECT_EQ(x.f.preview.find("POP"), std::string::npos);
    EXPECT_TRUE(x.f.preview_behind);
    // The note is broken into lines for display, so the searched phrase includes the newline.
    EXPECT_NE(preview_behind_text(x.f).find("not in the\npreview"), std::string::npos);
    // more typing keeps it behind
    form_edit_preview(x.f, "BASIS=by hand\nSCF \n\n");
    EXPECT_TRUE(x.f.preview_behind);
    a.replace = true;
    // Any change of the form asks again while typed text is in place. The count of 2 is made up of
    // the tick above and this title; the typing in between asked nothing.
    form_set_title(x.f, *x.m, "t");
    EXPECT_EQ(a.asked.size(), 2u);
    EXPECT_FALSE(x.f.preview_behind);
    EXPECT_EQ(preview_behind_text(x.f), "");
    EXPECT_NE(x.f.preview.find("POP"), std::string::npos);
}
