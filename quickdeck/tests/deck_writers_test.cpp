// Deck writers: both worked examples from a build file, and the cases of
// each style.
#include "quickdeck/deck_writers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quickdeck/tests/qd_test_util.h"
#include "quickdeck/geom_readers.h"
#include "quickdeck/job_rules.h"
#include "util/coord_writers.h"

using namespace quickdeck;

namespace {

// The water molecule of the examples, saved by the builder as a build file.
std::string write_water_vlb(const qdtest::scratch &s)
{
    // The coordinates are in bohr, while the decks are in angstrom: 1.4305 times 0.529177 gives
    // the 0.756988 expected below.
    const double rows[3][3] = {{0, 0, 0}, {0, 1.4305, 1.1075}, {0, -1.4305, 1.1075}};
    // print_vlb takes an array of pointers to the rows, not a two-dimensional array.
    const double *coords[3] = {rows[0], rows[1], rows[2]};
    const char *symbols[3] = {"O", "H", "H"};
    char buf[4096];
    EXPECT_GT(print_vlb(buf, sizeof buf, coords, symbols, nullptr, nullptr, nullptr, 3, 0), 0);
    std::string path = s.path("water.vlb");
    qdtest::write_file(path, buf);
    return path;
}

// Saves the model's deck as the form's OK does and returns the file's bytes.
std::string save_through_form(deck_model &m, deck_files &files, const std::string &deck)
{
    // No catalogue is needed, because the tests put the basis into the model themselves. For the
    // same reason the preview is made here before the save: no form setter has run that would have
    // refreshed it.
    form_state f;
    form_init(f, nullptr, true);
    update_preview(f, m);
    save_result r = save_deck(f, m, files, deck.c_str());
    EXPECT_TRUE(r.written);
    // Read through the path the save reports, since the name passed in may be a bare one, such as
    // water_pople.inp.
    return qdtest::read_file(r.deck_path);
}

}  // namespace

// Follows one job from build file to saved bytes. In step 1 the optimisation has its method and
// properties in section 1, written before JUMP; step 2 has no calculation, so its section 0 is
// written directly and without JUMP.
TEST(DeckWriters, EngineWorkedExampleFromBuildFile)
{
    qdtest::scratch s;
    std::string vlb = write_water_vlb(s);
    auto m = qdtest::fresh_model();
    deck_files files;
    files.has_vlb = true;
    files.vlb_file = vlb;
    // Must succeed before anything else is checked, since the atom lines of the deck come from the
    // geometry read here.
    ASSERT_EQ(read_vlb_geom(vlb.c_str(), *m, files), 0);
    m->memory = "20";
    m->title = "water opt";
    // Asks for the atoms in the deck itself (GEOM=VEL) when the form saves; the direct call below
    // passes the same choice as its third argument.
    m->geom_mode = 1;
    m->number_of_steps = 2;
    // Both steps have the same basis, so the BASIS line appears only in step 1.
    m->basis[0] = m->basis[1] = "6-31G*";
    set_calc(*m, 0, "OPTImize");
    set_method(*m, 1, 0, "SCF DFT");
    m->method_dropdown[1][0] = "B3LYP";
    set_prop(*m, 1, 0, "FORCe");
    set_method(*m, 0, 1, "SCF DFT");
    m->method_dropdown[0][1] = "B3LYP";
    // Written because it differs from the default of 5.0; step 1 leaves the threshold unset and so
    // has none.
    m->method_SCF[0][1][0] = "6.0";
    set_prop(*m, 0, 1, "HESS");
    set_prop(*m, 0, 1, "FREQ");

    const std::string expected =
        "%MEM=20\n"
        "TEXT=water opt\n"
        "GEOM=VEL \n"
        "o             0.000000     0.000000     0.000000\n"
        "h             0.000000     0.756988     0.586064\n"
        "h             0.000000    -0.756988     0.586064\n"
        "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\n"
        "BASIS=6-31G*\n"
        "OPTImize\n"
        "SCF DFT=B3LYP \n"
        "FORCe \n"
        "JUMP\n"
        "!!!!!!!!!!! STEP 2 !!!!!!!!!!!!!!\n"
        "SCF DFT=B3LYP THREshold=6.0\n"
        "HESS \n"
        "FREQ";
    std::string deck;
    generate_output(deck, *m, 1, 0);
    EXPECT_EQ(deck, expected);
    // The saved file is the deck text plus one line end, which the generated text itself does not
    // have.
    EXPECT_EQ(save_through_form(*m, files, s.path("water.inp")), expected + "\n");
}

// Each atom is placed relative to the ones before it. The second row is the O-H distance, the root
// of 0.756988 squared plus 0.586064 squared, or 0.9573. The third gives the distance to atom 2,
// twice 0.756988 or 1.5140, and the angle to atom 1, whose tangent is 0.586064 / 0.756988, or
// 37.7472 degrees.
TEST(DeckWriters, PopleWorkedExampleFromBuildFile)
{
    qdtest::scratch s;
    std::string vlb = write_water_vlb(s);
    auto m = qdtest::fresh_model();
    deck_files files;
    files.has_vlb = true;
    files.vlb_file = vlb;
    ASSERT_EQ(read_vlb_geom(vlb.c_str(), *m, files), 0);
    m->memory = "20";
    m->title = "water";
    m->input_style = 1;
    m->basis[0] = "6-31G*";
    set_calc(*m, 0, "OPTImize");
    // With a calculation set, the route takes its method from section 1. Only the functional's
    // name reaches the route, as B3LYP, without the SCF DFT keyword.
    set_method(*m, 1, 0, "SCF DFT");
    m->method_dropdown[1][0] = "B3LYP";

    // The nine lines of the example; the saved deck ends with the empty line
    // that closes the molecule section.
    const std::string lines =
        "%MEM=20\n"
        "# B3LYP/6-31G* Opt\n"
        "\n"
        "water\n"
        "\n"
        "0 1\n"
        "o \n"
        "h    1    0.9573\n"
        "h    2    1.5140   1   37.7472\n";
    EXPECT_EQ(save_through_form(*m, files, "water_pople.inp"), lines + "\n");
}

// The last argument chooses between naming the build file (0) and holding the geometry in the deck
// (1). The same string is passed to all three calls without being cleared, which works because the
// writer replaces its contents.
TEST(DeckWriters, ReferencedGeometryAfterReset)
{
    auto m = qdtest::fresh_model();
    m->geom_file_name = "x.vlb";
    std::string deck;
    generate_output_vel(deck, *m, 0);
    EXPECT_EQ(deck, "GEOM=VLB FILE=x.vlb\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!");
    m->geom_options[1] = "1";
    // Slot 8 is a switch, so it is written as the bare word NOORient, while the charge in slot 1
    // keeps its value.
    m->geom_options[8] = "1";
    generate_output_vel(deck, *m, 0);
    EXPECT_EQ(deck, "GEOM=VLB FILE=x.vlb CHARge=1 NOORient\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!");
    generate_output_vel(deck, *m, 1);
    EXPECT_EQ(deck, "GEOM=VEL  CHARge=1 NOORient\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!");
}

// One step's text, after the step line, for a model changed by a setter.
struct step_case {
    const char *name;
    // A plain function pointer, so the lambdas of the table can capture nothing; whatever a case
    // needs is set on the model it is given.
    void (*setup)(deck_model &);
    const char *text;  // everything after "GEOM=VLB FILE=\n"
};

// Each case starts from a reset model with no build-file name, which is why the common first line
// ends in FILE= with nothing after it. Expected texts have no final line end, since only the save
// adds one.
const step_case kStepCases[] = {
    {"basis file", [](deck_model &m) { m.basis[0] = "/b/extra/6-31g.bas"; },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS FILE=\"/b/extra/6-31g.bas\""},
    {"basis named like a file", [](deck_model &m) { m.basis[0] = "x.bas.old"; },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS=x.bas.old"},
    {"basis repeated only when it changes",
     [](deck_model &m) {
         // The basis is compared with that of the step before: step 2 repeats A and writes
         // nothing, step 3 changes to B and writes it.
         m.number_of_steps = 3;
         m.basis[0] = m.basis[1] = "A";
         m.basis[2] = "B";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS=A\n!!!!!!!!!!! STEP 2 !!!!!!!!!!!!!!\n"
     "!!!!!!!!!!! STEP 3 !!!!!!!!!!!!!!\nBASIS=B"},
    {"basis back to an earlier value",
     [](deck_model &m) {
         // Only the step directly before counts, not all those seen so far, so the return to A in
         // step 3 is written again.
         m.number_of_steps = 3;
         m.basis[0] = m.basis[2] = "A";
         m.basis[1] = "B";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nBASIS=A\n!!!!!!!!!!! STEP 2 !!!!!!!!!!!!!!\nBASIS=B\n"
     "!!!!!!!!!!! STEP 3 !!!!!!!!!!!!!!\nBASIS=A"},
    {"COSMO with semiempirical method",
     [](deck_model &m) {
         // The solvent property is on, yet no COSMO line is written once the method is
         // semiempirical; the next case shows it without a method.
         set_prop(m, 0, 0, "COSMO");
         set_method(m, 0, 0, "SEMI");
         m.method_dropdown[0][0] = "PM3";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSEMI=PM3 "},
    {"COSMO without method", [](deck_model &m) { set_prop(m, 0, 0, "COSMO"); },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nCOSMO"},
    {"scan with optimisation",
     [](deck_model &m) {
         // One calculation value can hold two keywords with a line break between them, and it is
         // written as it stands. The sections then follow in the order 1, 2, 0 with JUMP between
         // them, so POP from section 0 comes last.
         set_calc(m, 0, "SCAN\nOPTImize");
         m.calc_SCAN[0][0] = "tors";
         m.calc_SCAN[0][2] = "1";
         m.calc_SCAN[0][3] = "2";
         m.calc_SCAN[0][4] = "3";
         m.calc_SCAN[0][5] = "4";
         m.calc_SCAN[0][6] = "0";
         // Fields 6 to 8 are the start, end and step of the scan and follow the four atoms.
         m.calc_SCAN[0][7] = "180";
         m.calc_SCAN[0][8] = "10";
         set_method(m, 1, 0, "SCF");
         set_prop(m, 1, 0, "FORCe");
         set_method(m, 2, 0, "SCF");
         set_prop(m, 0, 0, "POP");
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCAN tors 1 2 3 4 0 180 10\nOPTImize\nSCF \nFORCe \n"
     "JUMP\nSCF \nJUMP\nPOP"},
    {"z-matrix scan",
     [](deck_model &m) {
         // A z-matrix scan names a variable in field 1 in place of atoms, and its range moves to a
         // GEOM=ZMAT line of its own.
         set_calc(m, 0, "SCAN");
         m.calc_SCAN[0][0] = "zmat";
         m.calc_SCAN[0][1] = "r1";
         m.calc_SCAN[0][6] = "1.0";
         m.calc_SCAN[0][7] = "2.0";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCAN zmat r1\nGEOM=ZMAT 1.0 2.0\nJUMP"},
    {"stretch scan",
     [](deck_model &m) {
         // Fields 4 and 5 still hold the reset's 0, so a stretch lists its two atoms only.
         set_calc(m, 0, "SCAN");
         m.calc_SCAN[0][0] = "stre";
         m.calc_SCAN[0][2] = "1";
         m.calc_SCAN[0][3] = "2";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCAN stre 1 2\nJUMP"},
    {"calculation alone still jumps", [](deck_model &m) { set_calc(m, 0, "DYNAmics"); },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nDYNAmics\nJUMP"},
    {"NMR under MP2 writes nothing",
     [](deck_model &m) {
         // Both NMR and VCD are on, and neither leaves a line under MP2. Slot 10 is a switch and
         // appears as DUAL.
         set_method(m, 0, 0, "MP2");
         set_prop(m, 0, 0, "NMR");
         set_prop(m, 0, 0, "VCD");
         m.method_MP2[0][0][10] = "1";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF LOCAlize=Pipek\nGUESS=READ\nMP2  DUAL"},
    {"NMR with VCD",
     [](deck_model &m) {
         // VCD has no line of its own here: it becomes a word on the NMR line, ahead of the
         // options.
         set_method(m, 0, 0, "SCF");
         set_prop(m, 0, 0, "NMR");
         set_prop(m, 0, 0, "VCD");
         m.prop_NMR[0][0][1] = "1e-6";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF \nNMR VCD  THR1=1e-6"},
    {"transition state never writes GDIIs",
     [](deck_model &m) {
         // Field 2 is the GDIIs value, which the next case writes for a minimisation; with TYPE=ts
         // it is dropped, while the NOTOrs switch in field 8 stays.
         set_calc(m, 0, "OPTImize");
         m.calc_OPTI[0][0] = "ts";
         m.calc_OPTI[0][2] = "6";
         m.calc_OPTI[0][8] = "1";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nOPTImize TYPE=ts NOTOrs\nJUMP"},
    {"minimisation writes GDIIs",
     [](deck_model &m) {
         set_calc(m, 0, "OPTImize");
         m.calc_OPTI[0][2] = "6";
         m.calc_OPTI[0][17] = "BFGS";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nOPTImize GDIIs=6\nJUMP"},
    {"path names its coordinates", [](deck_model &m) { set_calc(m, 0, "PATH"); },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nPATH COORd=mwgt\nJUMP"},
    {"path options",
     [](deck_model &m) {
         // COORd is written whatever it holds: cart here, and mwgt in the case above, where
         // nothing was chosen.
         set_calc(m, 0, "PATH");
         m.calc_PATH[0][0] = "cart";
         m.calc_PATH[0][3] = "20";
         m.calc_PATH[0][4] = "-1";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nPATH COORd=cart SIGN=-1\nJUMP"},
    {"partial numerical Hessian",
     [](deck_model &m) {
         set_calc(m, 0, "NUMHess");
         m.calc_NUMHESS[0][0] = "0.01";
         m.calc_NUMHESS[0][2] = "part.hess";
         m.calc_part_hess_on[0] = "1";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nNUMHess FDSTep=0.01 FILE=part.hess\nJUMP"},
    {"fixed atoms without an axis on row 0 open no block",
     [](deck_model &m) {
         set_calc(m, 0, "OPTImize");
         m.FIX_COUNT[0] = 2;
         // The tables are indexed by step, column and row. Column 0 is the atom number and columns
         // 1 to 3 are its axes.
         m.calc_OPTI_FIX[0][0][0] = "1";
         m.calc_OPTI_FIX[0][0][1] = "2";
         m.calc_OPTI_FIX[0][1][1] = "x";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nOPTImize\nJUMP"},
    {"optimisation blocks",
     [](deck_model &m) {
         set_calc(m, 0, "OPTImize");
         // Each table has its own count of rows, which must be set along with the cells.
         m.CONN_COUNT[0] = 1;
         m.calc_OPTI_CONN[0][0][0] = "1";
         m.calc_OPTI_CONN[0][1][0] = "5";
         m.FIX_COUNT[0] = 3;
         m.calc_OPTI_FIX[0][0][0] = "1";
         m.calc_OPTI_FIX[0][1][0] = "x";
         m.calc_OPTI_FIX[0][3][0] = "z";
         m.calc_OPTI_FIX[0][0][1] = "2";  // no axis: left out
         m.calc_OPTI_FIX[0][0][2] = "12";
         // The axis columns are joined as text. The x and z of row 0 give "xz", and "xyz" typed
         // into one column gives the same as three filled ones.
         m.calc_OPTI_FIX[0][2][2] = "xyz";
         m.CONST_COUNT[0] = 2;
         // A stretch needs two atoms, so the 3 and 4 given here are not written; the torsion in r1
         // uses all four. The last column is the target value.
         const char *r0[6] = {"stre", "1", "2", "3", "4", "1.1"};
         const char *r1[6] = {"tors", "1", "2", "3", "4", "180.0"};
         for (int c = 0; c < 6; c++) {
             m.calc_OPTI_CONST[0][c][0] = r0[c];
             m.calc_OPTI_CONST[0][c][1] = r1[c];
         }
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nOPTImize\n$connect\n   1     5\n$endconnect\n$fix\n"
     "   1  xz\n  12  xyz\n$endfix\n$constraint\nstre     1     2         1.1\n"
     "tors     1     2     3     4       180.0\n$endconstraint\nJUMP"},
    {"guess, geometry and additional properties",
     [](deck_model &m) {
         // Within a section, GEOM and GUESS come before the method line, although the method is
         // set first here.
         set_calc(m, 0, "OPTImize");
         set_method(m, 1, 0, "SCF");
         set_prop(m, 1, 0, "GEOM");
         m.prop_GEOM[1][0][1] = "1";
         m.prop_GEOM[1][0][5] = "1";
         set_prop(m, 1, 0, "GUESS");
         m.prop_GUESS[1][0][0] = "READ";
         m.prop_GUESS[1][0][7] = "1";
         // The additional property needs no set_prop call: a type in field 0 is enough to give the
         // PROP line.
         m.prop_add_prop[0][0][0] = "EFG";
         m.prop_add_prop[0][0][2] = "0.35";
         m.prop_add_prop[0][0][3] = "6";
         set_prop(m, 0, 0, "GEOM");
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nOPTImize\nGEOM  PRINt=1 NOORient\nGUESS=READ UHFS\nSCF \n"
     "JUMP\nGEOM \nPROP EFG LMAX=6"},
    {"user functional",
     [](deck_model &m) {
         // USER is a label and is stored as a keyword with its own $USER line, which carries the
         // coefficients that differ from their defaults.
         set_method(m, 0, 0, "USER");
         m.method_user_DFT[0][0][0] = "0.2";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nSCF DFT=USER\n$USER ax=0.2"},
    {"population type",
     [](deck_model &m) {
         // A population type is joined to the keyword with an equals sign; without one, as in the
         // next case, POP stands alone before its options.
         set_prop(m, 0, 0, "POP");
         m.prop_POP[0][0][0] = "NBO";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nPOP=NBO"},
    {"population threshold only",
     [](deck_model &m) {
         set_prop(m, 0, 0, "POP");
         m.prop_POP[0][0][1] = "0.1";
     },
     "!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!\nPOP PTHRsh=0.1"},
};

TEST(DeckWriters, EngineStepCases)
{
    for (const step_case &c : kStepCases) {
        // A new model for each case, so that nothing set by one can reach the next.
        auto m = qdtest::fresh_model();
        c.setup(*m);
        std::string deck;
        generate_output_vel(deck, *m, 0);
        EXPECT_EQ(deck, std::string("GEOM=VLB FILE=\n") + c.text) << c.name;
    }
}

// The checkpoint and scratch files share one FILE line, which comes before the geometry. The blank
// memory gives no %MEM line.
TEST(DeckWriters, JobTextsAndFiles)
{
    auto m = qdtest::fresh_model();
    m->check_file = "old";
    m->scratch_file = "/scr/job";
    m->memory = " ";  // a single blank is blank
    std::string deck;
    generate_output_vel(deck, *m, 0);
    EXPECT_EQ(deck, "FILE CHK=old SCR=/scr/job\nGEOM=VLB FILE=\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!");
}

struct pople_case {
    const char *name;
    void (*setup)(deck_model &);
    // Only the route line differs between cases; the loop below adds the rest of the deck.
    const char *route;
};

const pople_case kPopleCases[] = {
    {"single point",
     [](deck_model &m) {
         set_method(m, 0, 0, "SCF");
         m.basis[0] = "STO-3G";
     },
     "# HF/STO-3G"},
    {"optimisation takes section 1",
     [](deck_model &m) {
         // The method comes from section 1, so the SCF in section 0 does not appear, while the
         // properties come from section 0 of the first step. Their order is fixed: Nmr precedes
         // Pop although POP is set first.
         set_calc(m, 0, "OPTImize");
         set_method(m, 0, 0, "SCF");
         set_method(m, 1, 0, "MP2");
         m.basis[0] = "cc-pVDZ";
         set_prop(m, 0, 1, "FREQ");  // step 2 does not count
         set_prop(m, 0, 0, "POP");
         set_prop(m, 0, 0, "NMR");
     },
     "# MP2/cc-pVDZ Opt Nmr Pop"},
    {"semiempirical",
     [](deck_model &m) {
         // A semiempirical method stands alone, with no slash and no basis.
         set_method(m, 0, 0, "SEMI");
         m.method_dropdown[0][0] = "AM1";
     },
     "# AM1"},
    {"functional missing",
     [](deck_model &m) {
         // Without a functional there is no method to write, and the slash goes with it, leaving
         // the basis by itself.
         set_method(m, 0, 0, "SCF DFT");
         m.basis[0] = "6-31G";
         set_prop(m, 0, 0, "FREQ");
     },
     "# 6-31G Freq"},
};

TEST(DeckWriters, PopleRouteCases)
{
    for (const pople_case &c : kPopleCases) {
        auto m = qdtest::fresh_model();
        c.setup(*m);
        std::string deck;
        generate_output(deck, *m, 0, 1);
        // With nothing else set, the title falls back to "VEL Calculation", and "0 1" is the
        // charge and multiplicity from the reset.
        EXPECT_EQ(deck, std::string(c.route) + "\n\nVEL Calculation\n\n0 1\n") << c.name;
    }
}

TEST(DeckWriters, PopleOneAtom)
{
    auto m = qdtest::fresh_model();
    // The atom count, coordinates and symbols are separate fields and have to agree when filled by
    // hand.
    m->Geom_ATOMS = 1;
    // The first atom has no earlier one to be measured from, so its coordinates do not appear in
    // the deck, only its symbol.
    m->XNuc.push_back({1.0, 2.0, 3.0});
    m->AtSymb.push_back("cl");
    m->geom_options[1] = "-1";
    m->geom_options[2] = "2";
    m->title = "ion";
    std::string deck;
    generate_output_pople(deck, *m);
    EXPECT_EQ(deck, "# \n\nion\n\n-1 2\ncl\n");
}
