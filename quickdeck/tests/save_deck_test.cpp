// Saving the deck: file names, the same-directory rule, the basis check,
// failed writes and the build file's job list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quickdeck/tests/qd_test_util.h"
#include "util/tests/test_users.h"
#include "quickdeck/job_rules.h"

using namespace quickdeck;

namespace {

// A build file in its own directory, read as start-up reads it, and the form
// with a basis chosen (so the deck is changed and names a basis).
struct saving {
    // Members are destroyed in reverse order, so the scratch directory goes last, and the
    // catalogue, whose address form_init gets, outlives the form.
    qdtest::scratch s;
    std::unique_ptr<deck_model> m = qdtest::fresh_model();
    deck_files files;
    basis_catalogue cat;
    form_state f;
    std::string vlb;
    // The steps follow start-up: name the build file, read it, reset the model, then set up the
    // form. The checks here are EXPECT because gtest's ASSERT macros return from the function and
    // cannot be used in a constructor.
    saving()
    {
        mkdir(s.path("mol").c_str(), 0700);
        vlb = s.path("mol/x.vlb");
        // One helium atom at the origin with factor 1.0, so a deck with its atoms included has a
        // single line of zero coordinates.
        qdtest::write_file(vlb, "$coord 1.0\n0 0 0 He\n$end\n");
        files.has_vlb = true;
        files.vlb_file = vlb;
        EXPECT_EQ(read_vlb_geom(vlb.c_str(), *m, files), 0);
        reset_buffer_values(*m);
        // The two lists run in parallel. Their empty first entry stands for no basis, which
        // StandaloneBoxComesBeforeTheWrite chooses.
        cat.basis_labels = {"", "sto-3g"};
        cat.basies_o = {"", "sto-3g"};
        form_init(f, &cat, true);
        form_set_job_type(f, *m, 0, "Hartree-Fock");
        form_set_basis(f, *m, "sto-3g");
    }
    // The job list lies beside the build file and takes its name with .ils in place of .vlb.
    std::string list() const { return qdtest::read_file(s.path("mol/x.ils")); }
};

// The deck the fixture's form gives, as it stands on disk. The blank after SCF belongs to it, and
// the last line end is added on saving: the preview does not have it.
const char *kDeck = "GEOM=VLB FILE=x.vlb\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS=sto-3g\nSCF \n";

}  // namespace

TEST(SaveDeck, NothingChangedWritesNothing)
{
    // The fixture's own form already counts as changed, so a second form that nobody has touched
    // is set up over the same model and catalogue.
    saving x;
    form_state untouched;
    form_init(untouched, &x.cat, true);
    show_first_preview(untouched, *x.m, x.files);
    EXPECT_EQ(deck_entry_text(x.files), "x.inp");
    save_result r = save_deck(untouched, *x.m, x.files, "x.inp");
    // Having nothing to write is no failure: OK still ends the program, unlike a refused save,
    // which leaves end_program false.
    EXPECT_TRUE(r.end_program);
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(qdtest::exists(x.s.path("mol/x.inp")));
    EXPECT_FALSE(qdtest::exists(x.s.path("mol/x.ils")));
}

// Only a change of the form or the preview counts: a new name alone
// writes nothing, and OK ends the program.
TEST(SaveDeck, NewNameAloneWritesNothing)
{
    saving x;
    // This text lacks the STEP line that a generated deck has, so the last check would notice if
    // the deck had been generated again over it.
    const std::string loaded = "GEOM=VLB FILE=x.vlb\nBASIS=sto-3g\nSCF \n";
    qdtest::write_file(x.s.path("mol/x.inp"), loaded);
    form_state f;
    form_init(f, &x.cat, true);
    show_first_preview(f, *x.m, x.files);
    ASSERT_EQ(f.output_not_saved, 0);
    // save_would_write must agree with what save_deck then does: both say here that nothing is
    // written.
    EXPECT_FALSE(save_would_write(f));
    save_result r = save_deck(f, *x.m, x.files, "copy");
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(r.end_program);
    EXPECT_FALSE(qdtest::exists(x.s.path("mol/copy.inp")));
    EXPECT_FALSE(qdtest::exists(x.s.path("mol/x.ils")));
    EXPECT_EQ(qdtest::read_file(x.s.path("mol/x.inp")), loaded);
}

namespace {

// Stands in for the message boxes: what each showed, and whether the deck
// was on disk by then.
struct shown {
    // The test sets this path before saving, because show can look for the deck only under a name
    // known beforehand.
    std::string deck;
    std::vector<std::string> titles;
    std::vector<bool> deck_there;
    // Static, so that it fits the form's plain function pointer; the object comes back through
    // data. Both vectors grow together, so deck_there[i] tells whether the deck existed when the
    // box titles[i] came up.
    static void show(const save_message &m, void *data)
    {
        shown *s = static_cast<shown *>(data);
        s->titles.push_back(m.title);
        s->deck_there.push_back(qdtest::exists(s->deck));
    }
};

}  // namespace

// The standalone box is shown before anything is written, and before the
// basis check that may still refuse the deck.
TEST(SaveDeck, StandaloneBoxComesBeforeTheWrite)
{
    for (bool with_basis : {true, false}) {
        saving x;
        if (!with_basis) form_set_basis(x.f, *x.m, "");
        // Mode 1 puts the atoms into the deck, and this is what brings up the standalone box. With
        // the basis cleared as well, the second pass gets both boxes, in that order.
        form_set_geom_mode(x.f, *x.m, 1);
        shown seen;
        seen.deck = x.s.path("mol/job.inp");
        x.f.show_message = shown::show;
        x.f.message_data = &seen;
        save_result r = save_deck(x.f, *x.m, x.files, "job");
        EXPECT_EQ(r.written, with_basis);
        if (with_basis) {
            EXPECT_EQ(seen.titles, std::vector<std::string>({"Standalone Input File"}));
        } else {
            EXPECT_EQ(seen.titles, std::vector<std::string>({"Standalone Input File", "Input File Problem"}));
        }
        // Index 0 is the standalone box in both passes. In the pass with a basis the deck is there
        // after the save but was not when the box came up, which proves the order.
        EXPECT_FALSE(seen.deck_there[0]);
        EXPECT_EQ(qdtest::exists(seen.deck), with_basis);
    }
}

TEST(SaveDeck, BuildFileNameNoDeckCanHoldIsRefusedWhenReferenced)
{
    saving x;
    // Only the name that goes into the deck changes. files.vlb_file still names x.vlb, so the
    // build file itself is still found in the deck's directory and the refusal is about the quote.
    x.m->geom_file_name = "a\"b.vlb";
    save_result r = save_deck(x.f, *x.m, x.files, "job");
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.end_program);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].title, "Input File Problem");
    EXPECT_NE(r.messages[0].text.find("a\"b.vlb"), std::string::npos);
    EXPECT_FALSE(qdtest::exists(x.s.path("mol/job.inp")));
    // The atoms written out need no reference.
    form_set_geom_mode(x.f, *x.m, 1);
    // The same model with the same odd name is now accepted, since the deck no longer has a FILE=
    // entry to hold it.
    EXPECT_TRUE(save_deck(x.f, *x.m, x.files, "job").written);
}

TEST(SaveDeck, FileNamesGetTheirExtension)
{
    // What follows the last dot is replaced by inp, so a.b.c becomes a.b.inp and keeps its first
    // dot. A name that already ends in inp stays as it is, even without a dot, as jobinp shows.
    struct row {
        const char *entry, *file;
    } rows[] = {{"job", "job.inp"}, {"job.txt", "job.inp"}, {"jobinp", "jobinp"}, {"a.b.c", "a.b.inp"}};
    for (const row &r : rows) {
        // A new fixture for each row keeps the job list empty beforehand, so the list must hold
        // exactly this row's name.
        saving x;
        save_result res = save_deck(x.f, *x.m, x.files, r.entry);
        EXPECT_TRUE(res.written) << r.entry;
        EXPECT_TRUE(res.end_program);
        EXPECT_TRUE(res.messages.empty());
        // A bare name is placed in the build file's directory, not in the directory the test runs
        // in.
        EXPECT_EQ(res.deck_path, x.s.path("mol/") + r.file);
        EXPECT_EQ(qdtest::read_file(res.deck_path), kDeck);
        EXPECT_EQ(x.list(), std::string(r.file) + "\n");
        EXPECT_EQ(x.files.input_file_name, res.deck_path);
    }
}

TEST(SaveDeck, JobListGetsOneLinePerDeck)
{
    saving x;
    qdtest::write_file(x.s.path("mol/x.ils"), "old.inp");  // no line end after the last name
    // Three spellings of one deck: bare, with extension and as a full path. All come down to the
    // entry job.inp, so the first save adds it, after supplying the line end that old.inp lacks,
    // and the other two find it listed.
    ASSERT_TRUE(save_deck(x.f, *x.m, x.files, "job").written);
    ASSERT_TRUE(save_deck(x.f, *x.m, x.files, "job.inp").written);
    ASSERT_TRUE(save_deck(x.f, *x.m, x.files, x.s.path("mol/job.inp").c_str()).written);
    EXPECT_EQ(x.list(), "old.inp\njob.inp\n");
    // A line that begins with the deck's name lists it, whatever follows.
    for (const char *listed : {"job.inp.old\n", "a.inp\njob.inp  # first try\n", "job.inpx"}) {
        // The list must stay the same to the byte: job.inpx counts as a match and does not even
        // get a line end.
        qdtest::write_file(x.s.path("mol/x.ils"), listed);
        ASSERT_TRUE(save_deck(x.f, *x.m, x.files, "job").written);
        EXPECT_EQ(x.list(), listed);
    }
    // One that holds it further on does not.
    qdtest::write_file(x.s.path("mol/x.ils"), "old/job.inp\n job.inp\n");
    // The match is made at the start of a line. A directory or a single blank before the name is
    // enough to make it a different entry, so the deck is added as a third line.
    ASSERT_TRUE(save_deck(x.f, *x.m, x.files, "job").written);
    EXPECT_EQ(x.list(), "old/job.inp\n job.inp\njob.inp\n");
}

TEST(SaveDeck, DeckElsewhereNeedsTheBuildFileBesideIt)
{
    saving x;
    mkdir(x.s.path("other").c_str(), 0700);
    // The deck names its build file as FILE=x.vlb, without a directory, so it can be used only
    // where a file of that name lies beside it.
    std::string elsewhere = x.s.path("other/job.inp");
    save_result r = save_deck(x.f, *x.m, x.files, elsewhere.c_str());
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.end_program);
    ASSERT_EQ(r.messages.size(), 1u);
    // Type 3 comes with this refusal, while the standalone notice in IncludedGeometryIsStandalone
    // has type 0 and lets the save go on.
    EXPECT_EQ(r.messages[0].type, 3);
    EXPECT_EQ(r.messages[0].title, "Input File Problem");
    EXPECT_EQ(r.messages[0].text,
              "The geometry and the input files must be\nin the same directory.  Unable to save\n"
              "input file:\n\n" +
                  x.s.path("other/") + "job.inp\n\nreferencing:\n\n" + x.vlb + "\n");
    EXPECT_FALSE(qdtest::exists(elsewhere));
    // The refused name is kept all the same, so files.input_file_name may name a deck that does
    // not exist.
    EXPECT_EQ(x.files.input_file_name, elsewhere);

    // A file of the build file's name there is accepted.
    qdtest::write_file(x.s.path("other/x.vlb"), "$coord 1.0\n");
    // The name alone decides: this x.vlb has no atoms and differs from the build file that was
    // read, yet the save goes through.
    r = save_deck(x.f, *x.m, x.files, elsewhere.c_str());
    EXPECT_TRUE(r.written);
    // The entry goes into the list beside the build file read at start, mol/x.ils, and carries no
    // directory although the deck is in other.
    EXPECT_EQ(x.list(), "job.inp\n");
}

TEST(SaveDeck, IncludedGeometryIsStandalone)
{
    saving x;
    mkdir(x.s.path("other").c_str(), 0700);
    form_set_geom_mode(x.f, *x.m, 1);
    std::string elsewhere = x.s.path("other/job.inp");
    // There is no x.vlb in other, which would refuse a deck that refers to it; with the atoms
    // included the save needs none.
    save_result r = save_deck(x.f, *x.m, x.files, elsewhere.c_str());
    EXPECT_TRUE(r.written);
    EXPECT_TRUE(r.end_program);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].type, 0);
    EXPECT_EQ(r.messages[0].title, "Standalone Input File");
    EXPECT_EQ(qdtest::read_file(elsewhere),
              "GEOM=VEL \nhe             0.000000     0.000000     0.000000\n"
              "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS=sto-3g\nSCF \n");
    // A standalone deck saved in another directory is not entered in the build file's job list.
    EXPECT_FALSE(qdtest::exists(x.s.path("mol/x.ils")));
}

TEST(SaveDeck, EngineDeckWithoutBasisIsRefusedPopleIsNot)
{
    saving x;
    form_state f;  // no job type chosen
    form_init(f, &x.cat, true);
    // A model of its own, because the fixture's already holds a method and a basis. It has no
    // atoms, and the title set below is the change that makes the form worth saving.
    auto m = qdtest::fresh_model();
    m->geom_file_name = "x.vlb";
    form_set_title(f, *m, "t");
    // An older deck under the same name shows that the basis check comes before the file is
    // touched: a refusal must leave its text as it was.
    qdtest::write_file(x.s.path("mol/job.inp"), "keep me\n");
    save_result r = save_deck(f, *m, x.files, "job");
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.end_program);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "Please specify a basis set.");
    EXPECT_EQ(qdtest::read_file(x.s.path("mol/job.inp")), "keep me\n");
    EXPECT_FALSE(qdtest::exists(x.s.path("mol/x.ils")));

    // Style 1 is the Pople-style deck. Nothing else changes, so the same form without a basis is
    // now written over the old file. Its "#" line is empty, and no atom lines follow the charge
    // and multiplicity "0 1".
    form_set_input_style(f, *m, 1);
    r = save_deck(f, *m, x.files, "job");
    EXPECT_TRUE(r.written);
    EXPECT_EQ(qdtest::read_file(x.s.path("mol/job.inp")), "# \n\nt\n\n0 1\n\n");
}

TEST(SaveDeck, EditedPreviewIsWhatIsWritten)
{
    saving x;
    form_state f;
    form_init(f, &x.cat, true);
    // No basis was chosen in this form and the text is no complete deck, yet it is saved as typed,
    // with just a line end added.
    form_edit_preview(f, "BASIS=by hand");
    EXPECT_EQ(f.output_not_saved, 1);
    ASSERT_TRUE(save_deck(f, *x.m, x.files, "job").written);
    EXPECT_EQ(qdtest::read_file(x.s.path("mol/job.inp")), "BASIS=by hand\n");
}

TEST(SaveDeck, SemiempiricalNeedsNoBasis)
{
    saving x;
    // This replaces the Hartree-Fock chosen by the fixture. The deck of such a job, with SEMI=PM3
    // and no BASIS line, is spelled out in WithoutBuildFileABareNameGoesBesideTheDeckRead.
    form_set_job_type(x.f, *x.m, 0, "Semiempirical");
    EXPECT_TRUE(save_deck(x.f, *x.m, x.files, "job").written);
}

TEST(SaveDeck, UnwritableDeckKeepsTheFormAndTheJobList)
{
    saving x;
    // A directory where the deck should go cannot be replaced by a file.
    mkdir(x.s.path("mol/job.inp").c_str(), 0700);
    // A directory in the way stops root too, whom permission bits would not, so the test gives the
    // same result whoever runs it.
    save_result r = save_deck(x.f, *x.m, x.files, "job");
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.end_program);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "Unable to open " + x.s.path("mol/job.inp") + " for writting.");
    // The deck comes first and its list entry second, so a failed write leaves no entry for a deck
    // that is not there.
    EXPECT_FALSE(qdtest::exists(x.s.path("mol/x.ils")));
}

TEST(SaveDeck, JobListThatCannotBeWrittenIsReported)
{
    saving x;
    mkdir(x.s.path("mol/x.ils").c_str(), 0700);
    save_result r = save_deck(x.f, *x.m, x.files, "job");
    // The deck is already on disk when the list fails, so the save counts as done and the program
    // may end; the user is just told.
    EXPECT_TRUE(r.written);
    EXPECT_TRUE(r.end_program);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].text, "Unable to add job.inp to the job list " + x.s.path("mol/x.ils") +
                                      ".\nThe list there is not read: it is a directory.");
}

TEST(SaveDeck, EmptyNameIsRefused)
{
    saving x;
    // The path ends in a slash, so it has a directory but no file name. It must be refused, not
    // turned into a file called .inp.
    save_result r = save_deck(x.f, *x.m, x.files, x.s.path("mol/").c_str());
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.end_program);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].type, 3);
}

TEST(SaveDeck, BrowseEntryText)
{
    saving x;
    EXPECT_EQ(browse_entry_text(x.files, "/nowhere/deck.inp"), "/nowhere/deck.inp");
    // The build file as named is taken relative to the chosen directory.
    EXPECT_EQ(browse_entry_text(x.files, x.s.path("mol/deck.inp")), x.s.path("mol/deck.inp"));
    // With the build file named without a directory, the chosen directory decides. There is an
    // x.vlb in mol, so deck.inp is enough; there is none in the scratch directory above it, so
    // that choice keeps its full path.
    deck_files relative = x.files;
    relative.vlb_file = "x.vlb";
    EXPECT_EQ(browse_entry_text(relative, x.s.path("mol/deck.inp")), "deck.inp");
    EXPECT_EQ(browse_entry_text(relative, x.s.path("deck.inp")), x.s.path("deck.inp"));
    deck_files none;
    EXPECT_EQ(browse_entry_text(none, x.s.path("mol/deck.inp")), x.s.path("mol/deck.inp"));
}

TEST(SaveDeck, FirstPreviewShowsAnExistingDeckUnchanged)
{
    saving x;
    // Reading the build file has already set input_file_name to the default deck beside it,
    // mol/x.inp, so a file put there is the one the first preview loads.
    qdtest::write_file(x.files.input_file_name, "hand-written deck\n");
    form_state f;
    form_init(f, &x.cat, true);
    show_first_preview(f, *x.m, x.files);
    EXPECT_EQ(f.preview, "hand-written deck\n");
    EXPECT_EQ(f.output_not_saved, 0);
    unlink(x.files.input_file_name.c_str());
    show_first_preview(f, *x.m, x.files);
    // With the file gone the preview is generated. The form is new, but the method and basis were
    // set in the shared model by the fixture, so the result is kDeck less its last line end.
    EXPECT_EQ(f.preview, std::string(kDeck, std::strlen(kDeck) - 1));
}

TEST(SaveDeck, WithoutBuildFileABareNameGoesBesideTheDeckRead)
{
    qdtest::scratch s;
    mkdir(s.path("jobs").c_str(), 0700);
    const std::string old = s.path("jobs/old.inp");
    // The atom line is spaced by hand and there is no STEP line, so the deck written below can be
    // told from a copy of this one.
    const std::string text = "GEOM=VEL\nhe 0 0 0\nSEMI=PM3 \n";
    qdtest::write_file(old, text);
    auto m = qdtest::fresh_model();
    deck_files files;
    const char *argv[] = {"quickdeck", "-none", old.c_str()};
    ASSERT_EQ(start_quickdeck(3, argv, *m, files), 1);
    reset_buffer_values(*m);
    basis_catalogue cat;
    form_state f;
    // The last argument is false because there is no build file; the tests that have one pass
    // true.
    form_init(f, &cat, false);
    show_first_preview(f, *m, files);
    // The first change regenerates the deck read, with its atoms included.
    form_set_job_type(f, *m, 0, "Semiempirical");
    save_result r = save_deck(f, *m, files, "new");
    EXPECT_TRUE(r.written);
    // Without a build file to give the directory, the bare name follows the deck that was read,
    // into jobs.
    EXPECT_EQ(r.deck_path, s.path("jobs/new.inp"));
    EXPECT_EQ(qdtest::read_file(r.deck_path),
              "GEOM=VEL \nhe             0.000000     0.000000     0.000000\n"
              "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSEMI=PM3 \n");
    EXPECT_EQ(qdtest::read_file(old), text);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0].title, "Standalone Input File");
}

namespace {

// The program user's directory inside a sticky directory every user
// writes, with a build file there of the user's own.
struct shared_build {
    std::string shared, home, vlb, err;
    shared_build()
    {
        shared = vel_test::make_shared_dir();
        home = shared + "/home";
        mkdir(home.c_str(), 0755);
        vlb = shared + "/x.vlb";
        err = home + "/stderr";
        own(vlb, "$coord 1.0\n0 0 0 He\n$end\n");
        // The directory was made by root, so it must be handed over before as_user opens the error
        // file in it as the user.
        chown(home.c_str(), vel_test::kTestUser, vel_test::kTestUser);
    }
    ~shared_build() { vel_test::remove_shared_dir(shared); }
    // Root writes the file, so without the change of owner it would itself count as someone
    // else's.
    static void own(const std::string &path, const std::string &text)
    {
        qdtest::write_file(path, text);
        chown(path.c_str(), vel_test::kTestUser, vel_test::kTestUser);
    }
    // body run as the user with standard error into err: its result, or
    // -1 when it did not end in time.
    template <class F>
    int as_user(F body)
    {
        // alarm ends the process with SIGALRM if the body blocks, for instance on opening a FIFO,
        // so a hang becomes a wrong result. The value 90 means that standard error could not be
        // redirected and is kept apart from the small codes the bodies return.
        return vel_test::as_user(vel_test::kTestUser, [&] {
            alarm(vel_test::kHangSeconds);
            if (!std::freopen(err.c_str(), "w", stderr)) return 90;
            int r = body();
            std::fflush(stderr);
            return r;
        });
    }
    // Each as_user call opens the file with "w" and empties it, so this gives the messages of the
    // latest run and must be read before the next one.
    std::string said() const { return qdtest::read_file(err); }
    // The model and files as start-up leaves them for the build file.
    bool start(deck_model &m, deck_files &files) const
    {
        // The same steps as in saving, but failure is returned, so that the body can pass it on as
        // its result code.
        files.has_vlb = true;
        files.vlb_file = vlb;
        if (read_vlb_geom(vlb.c_str(), m, files) != 0) return false;
        reset_buffer_values(m);
        return true;
    }
};

using vel_test::kPlantedCases;

}  // namespace

// What another user planted beside the user's build file in a shared
// directory is not read: the first preview is the form's own deck, not
// another user's (nor a linked file of the user's); no FIFO holds the start
// or the Save; the job list there is neither used nor written, and Save says
// so.
TEST(SaveDeck, FilesOthersPlantedBesideTheBuildFileAreNotRead)
{
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    for (const auto &p : kPlantedCases) {
        SCOPED_TRACE(vel_test::plant_name(p.kind));
        shared_build b;
        // mine is the user's own file that a planted link can point to; x.inp and x.ils are the
        // names the program derives from x.vlb.
        const std::string mine = b.home + "/mine.inp", inp = b.shared + "/x.inp", ils = b.shared + "/x.ils";
        b.own(mine, "the user's other deck\n");
        ASSERT_TRUE(vel_test::plant(p.kind, inp, "GEOM=VEL\nBASIS=theirs\n", mine));
        EXPECT_EQ(b.as_user([&] {
            auto m = qdtest::fresh_model();
            deck_files files;
            if (!b.start(*m, files)) return 1;
            form_state f;
            form_init(f, nullptr, true);
            show_first_preview(f, *m, files);
            // The form's deck starts with GEOM=VLB, the planted one with GEOM=VEL and the linked
            // one with other text, so the first words tell which was shown. Result 1 means the
            // build file was not read, 2 a wrong preview.
            return f.preview.find("GEOM=VLB FILE=x.vlb") == 0 ? 0 : 2;
        }),
                  0);
        EXPECT_NE(b.said().find(inp + " is not read: " + p.why + "."), std::string::npos) << b.said();

        // The planted list already names job.inp. If it were read, the deck would count as listed
        // and no message would come, so the single message required below shows that it was not
        // used.
        ASSERT_TRUE(vel_test::plant(p.kind, ils, "job.inp\n", mine));
        std::string text;
        EXPECT_EQ(b.as_user([&] {
            auto m = qdtest::fresh_model();
            deck_files files;
            if (!b.start(*m, files)) return 1;
            basis_catalogue cat;
            cat.basis_labels = {"", "sto-3g"};
            cat.basies_o = {"", "sto-3g"};
            form_state f;
            form_init(f, &cat, true);
            form_set_job_type(f, *m, 0, "Hartree-Fock");
            form_set_basis(f, *m, "sto-3g");
            save_result r = save_deck(f, *m, files, (b.shared + "/job").c_str());
            if (!r.written || r.messages.size() != 1) return 2;
            // The body gives back just a number, so the message text is passed on through a file
            // in the user's directory.
            qdtest::write_file(b.home + "/message", r.messages[0].text);
            return 0;
        }),
                  0);
        EXPECT_EQ(
            qdtest::read_file(b.home + "/message"),
            "Unable to add job.inp to the job list " + ils + ".\nThe list there is not read: " + p.why + ".");
        // An entry appended through a planted link would have ended up in this file.
        EXPECT_EQ(qdtest::read_file(mine), "the user's other deck\n");
        // Limited to the plain file, since reading a FIFO here would block the test itself.
        if (p.kind == vel_test::PLANT_FILE) { EXPECT_EQ(qdtest::read_file(ils), "job.inp\n"); }
    }
}

// The build file and a deck read at start are the user's own or are not
// read at all.
TEST(SaveDeck, StartReadsNoBuildFileOrDeckOthersPlanted)
{
    if (!vel_test::can_switch_users()) GTEST_SKIP() << "switching users needs root";
    for (const auto &p : kPlantedCases) {
        SCOPED_TRACE(vel_test::plant_name(p.kind));
        shared_build b;
        const std::string mine = b.home + "/mine.vlb", vlb = b.shared + "/theirs.vlb",
                          inp = b.shared + "/theirs.inp";
        // The user's own file has He and the planted one Ne, but neither may be read: even a link
        // that leads to the user's own file is refused, so the atom count must stay 0.
        b.own(mine, "$coord 1.0\n0 0 0 He\n$end\n");
        ASSERT_TRUE(vel_test::plant(p.kind, vlb, "$coord 1.0\n0 0 0 Ne\n$end\n", mine));
        ASSERT_TRUE(vel_test::plant(p.kind, inp, "GEOM=VEL\nne 0 0 0\n", mine));
        EXPECT_EQ(b.as_user([&] {
            auto m = qdtest::fresh_model();
            deck_files files;
            if (read_vlb_geom(vlb.c_str(), *m, files) != -1 || m->Geom_ATOMS != 0) return 1;
            if (read_inp_geom(inp.c_str(), *m, files) != -1 || m->Geom_ATOMS != 0) return 2;
            return 0;
        }),
                  0);
        // Both refusals come from the one run above, so both messages are in the same error file.
        EXPECT_NE(b.said().find(vlb + " is not read: " + p.why + "."), std::string::npos) << b.said();
        EXPECT_NE(b.said().find(inp + " is not read: " + p.why + "."), std::string::npos) << b.said();
    }
}
