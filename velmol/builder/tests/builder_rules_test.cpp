// The builder window's rules without a display: the title, the element
// block files of the palette, and the quick run's reading of the
// optimizer's lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "velmol/builder/builder_rules.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/records.h"

using namespace velmol;

// Calls the rules of the builder with plain values and compares the returned texts, codes and
// numbers, so no window is opened. Most rules are stateless and are checked from tables of inputs
// and expected results. The option tests instead keep one build_disp_opt through a whole sequence
// of entries, so their steps build on each other and cannot be reordered. The quick run tests feed
// text lines one at a time into a two-atom model: a cycle line first, then coordinate rows, with
// the state held in quick_run between calls.
TEST(BuilderTitle, ShortAndLongNames)
{
    EXPECT_EQ(builder_title("untitled"), "VELMol: untitled");
    std::string fifty(50, 'a');
    EXPECT_EQ(builder_title(fifty.c_str()), "VELMol: " + fifty);
    // Too long by two: the last 50 characters stay behind the dots and the leading "/x" is
    // dropped, so the end of a path remains readable.
    std::string long_name = "/x" + fifty;  // 52 characters
    EXPECT_EQ(builder_title(long_name.c_str()), "VELMol: ..." + fifty);
}

TEST(StatusLine, ToolTextsAndModeBoxes)
{
    EXPECT_EQ(builder_tool_name(3), " INSERT ");
    EXPECT_EQ(builder_tool_hint(3), " [LMB] over empty space - Insert   [LMB] over attachable atom - Attach");
    EXPECT_EQ(builder_tool_name(24), "SELECT SEGMENT ");  // no leading blank
    EXPECT_EQ(builder_tool_name(25), " MOVE TO ");
    // 22 and 23 lie below the valid tools 24 and 25 yet have no text, while -1 and 26 lie outside
    // the table; all four must give empty strings.
    for (int t : {22, 23, -1, 26}) {
        EXPECT_EQ(builder_tool_name(t), "");
        EXPECT_EQ(builder_tool_hint(t), "");
    }
    // The mode texts are C strings, so they are compared by content with STREQ. The first argument
    // picks the mode box, the second its state.
    EXPECT_STREQ(builder_mode_text(0, 0), " RESTRICTED ");
    EXPECT_STREQ(builder_mode_text(0, 1), " UNRESTRICTED ");
    EXPECT_STREQ(builder_mode_text(1, 1), " Torsion: Auto ");
    EXPECT_STREQ(builder_mode_text(2, 0), " Selection: Manual ");
    EXPECT_STREQ(builder_mode_text(3, 1), " FF: Universal ");
}

TEST(CursorTable, Entries)
{
    // CURSOR_NONE is the answer for the out-of-range entries -1 and 55, but also for 12, 50 and 54
    // inside the table, so it does not by itself mean a bad index.
    struct {
        int entry, kind;
    } cases[] = {
        {0, CURSOR_LEFT_PTR},   {1, CURSOR_MAGNIFIER}, {2, CURSOR_QUESTION_ARROW}, {3, CURSOR_LETTER_I},
        {4, CURSOR_FLEUR},      {11, CURSOR_SCISSORS}, {12, CURSOR_NONE},          {18, CURSOR_LETTER_R},
        {22, CURSOR_MAGNIFIER}, {29, CURSOR_LETTER_X}, {31, CURSOR_C_MARK},        {32, CURSOR_LETTER_A},
        {35, CURSOR_CIRCLE},    {42, CURSOR_EXCHANGE}, {45, CURSOR_CROSSHAIR},     {50, CURSOR_NONE},
        {53, CURSOR_CROSSHAIR}, {54, CURSOR_NONE},     {-1, CURSOR_NONE},          {55, CURSOR_NONE}};
    for (const auto &c : cases) EXPECT_EQ(builder_cursor_kind(c.entry), c.kind) << c.entry;
}

TEST(OptionWindows, OptimizationEntries)
{
    build_disp_opt d{};  // no drawing-plane arrays
    init_build_disp_opt(&d, option_switches());
    // The rows run in order on the same options, and the columns after taken give the full state
    // after the row. A refused entry therefore repeats the values of the row above: "12" is stored
    // in the second row and cycles stays 12 to the end. Keys 0 to 5 address cycles, print, etol,
    // gtol, vdwc and every. A new row must carry its change into the rows below it.
    struct {
        int key;
        const char *text;
        int taken;
        int cycles, print, every;
        float etol, gtol, vdwc;
    } cases[] = {{0, "250", 1, 250, 0, 40, 1e-6f, 3e-4f, 10.0f},
                 {0, "12", 1, 12, 0, 40, 1e-6f, 3e-4f, 10.0f},
                 {0, "", 0, 12, 0, 40, 1e-6f, 3e-4f, 10.0f},  // no number: nothing changes
                 {0, "-3", 0, 12, 0, 40, 1e-6f, 3e-4f, 10.0f},
                 {0, "1e308", 0, 12, 0, 40, 1e-6f, 3e-4f, 10.0f},
                 {0, "1000001", 0, 12, 0, 40, 1e-6f, 3e-4f, 10.0f},
                 {1, "2", 1, 12, 2, 40, 1e-6f, 3e-4f, 10.0f},
                 {1, "2.5", 0, 12, 2, 40, 1e-6f, 3e-4f, 10.0f},
                 {2, "1e-5", 1, 12, 2, 40, 1e-5f, 3e-4f, 10.0f},
                 {2, "1e308", 0, 12, 2, 40, 1e-5f, 3e-4f, 10.0f},  // no single-precision inf
                 {2, "-1e-5", 0, 12, 2, 40, 1e-5f, 3e-4f, 10.0f},
                 {3, "0.001", 1, 12, 2, 40, 1e-5f, 1e-3f, 10.0f},
                 {3, "nan", 0, 12, 2, 40, 1e-5f, 1e-3f, 10.0f},
                 {4, "8.5", 1, 12, 2, 40, 1e-5f, 1e-3f, 8.5f},
                 {4, "inf", 0, 12, 2, 40, 1e-5f, 1e-3f, 8.5f},
                 {5, "0", 0, 12, 2, 40, 1e-5f, 1e-3f, 8.5f},  // the interval stays at least 1
                 {5, "7", 1, 12, 2, 7, 1e-5f, 1e-3f, 8.5f},
                 {5, "7x", 0, 12, 2, 7, 1e-5f, 1e-3f, 8.5f},
                 {3, "abc", 0, 12, 2, 7, 1e-5f, 1e-3f, 8.5f}};
    // Fixes the starting values that the first row expects. The interval is not set here, so its
    // 40 has to come from init_build_disp_opt.
    d.opt_print = 0;
    d.opt_etol = 1e-6f;
    d.opt_gtol = 3e-4f;
    d.opt_vdwc = 10.0f;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + c.text);
        // Starts non-empty so that an accepted entry must clear the message; the wording of a
        // refusal is checked after the loop.
        std::string message = "old";
        EXPECT_EQ(store_optimize_option(&d, c.key, c.text, &message), c.taken);
        EXPECT_EQ(message.empty(), c.taken == 1) << message;
        EXPECT_EQ(d.opt_cycles, c.cycles);
        EXPECT_EQ(d.opt_print, c.print);
        EXPECT_EQ(d.opt_display, c.every);
        EXPECT_FLOAT_EQ(d.opt_etol, c.etol);
        EXPECT_FLOAT_EQ(d.opt_gtol, c.gtol);
        EXPECT_FLOAT_EQ(d.opt_vdwc, c.vdwc);
    }
    std::string message;
    store_optimize_option(&d, 0, "1e308", &message);
    EXPECT_EQ(message, "Steps must be a number from 1 to 1000000.");
    store_optimize_option(&d, 4, "nan", &message);
    EXPECT_EQ(message, "The van der Waals cutoff must be a number from 0 to 1000000.");
}

TEST(OptionWindows, TorsionClose)
{
    build_disp_opt d{};  // no drawing-plane arrays
    init_build_disp_opt(&d, option_switches());
    // Unlike the optimization entries, numbers outside the working range are stored at the nearest
    // limit: the step is held to 0.5 to 180 and the cutoff to 0 to 100. So "0.1" becomes 0.5 and
    // "-4" becomes 0.
    store_torsion_options(&d, "30", "12.5", 0);
    EXPECT_DOUBLE_EQ(d.tor_step, 30.0);
    EXPECT_DOUBLE_EQ(d.tor_cutoff, 12.5);
    EXPECT_EQ(d.tor_option, 0);
    store_torsion_options(&d, "0.1", "-4", 1);
    EXPECT_DOUBLE_EQ(d.tor_step, 0.5);
    EXPECT_DOUBLE_EQ(d.tor_cutoff, 0.0);
    EXPECT_EQ(d.tor_option, 1);
    store_torsion_options(&d, "400", "1000", 1);
    EXPECT_DOUBLE_EQ(d.tor_step, 180.0);
    EXPECT_DOUBLE_EQ(d.tor_cutoff, 100.0);
    // a text that is no number stores none of the three
    std::string message;
    EXPECT_EQ(store_torsion_options(&d, "nan", "5", 0, &message), 0);
    EXPECT_EQ(message, "The degree step must be a number from -1000000 to 1000000.");
    // Here the step is good and the cutoff is not. The step must still stay at 180, so both texts
    // have to be accepted before either is stored.
    EXPECT_EQ(store_torsion_options(&d, "30", "1e308", 0, &message), 0);
    EXPECT_EQ(message, "The van der Waals cutoff must be a number from -1000000 to 1000000.");
    EXPECT_DOUBLE_EQ(d.tor_step, 180.0);
    EXPECT_DOUBLE_EQ(d.tor_cutoff, 100.0);
    EXPECT_EQ(d.tor_option, 1);
    // The message still holds the last refusal, so the empty text below shows that success clears
    // it.
    EXPECT_EQ(store_torsion_options(&d, "30", "5", 0, &message), 1);
    EXPECT_EQ(message, "");
}

TEST(ElementBlocks, NamesAndPaths)
{
    // Elements count from 0 for hydrogen, so 5 is carbon. A one-letter symbol is padded with an
    // underscore and the hybrid is written with two digits, capped at 21: 40 gives "C_-21.vlm".
    // Elements -1 and 103 have no name.
    struct {
        int element, hybrid;
        const char *name;
    } cases[] = {{5, 17, "C_-17.vlm"}, {5, 3, "C_-03.vlm"}, {16, 12, "Cl-12.vlm"}, {0, 0, "H_-00.vlm"},
                 {5, 40, "C_-21.vlm"}, {-1, 0, ""},         {103, 0, ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(element_block_name(c.element, c.hybrid), c.name);
    }
    // The second argument selects the force field's folder: 0 for Sybyl5.2, 1 for Universal.
    EXPECT_EQ(element_block_path("/b", 0, 7, 13), "/b/Sybyl5.2/O_-13.vlm");
    EXPECT_EQ(element_block_path("/b", 1, 7, 13), "/b/Universal/O_-13.vlm");
}

TEST(ElementBlocks, HybridChoice)
{
    // a small block tree: one block per element, as the rule is stated
    const char *blocks = VEL_TESTDATA_DIR "/builder/blocks";
    // The last argument is the current hybrid, here 2. It gives way to the hybrid of a block found
    // for the element.
    EXPECT_EQ(palette_hybrid(blocks, 1, 5, 2), 17);  // carbon
    EXPECT_EQ(palette_hybrid(blocks, 1, 6, 2), 15);  // nitrogen
    EXPECT_EQ(palette_hybrid(blocks, 1, 7, 2), 13);  // oxygen: its one block
    EXPECT_EQ(palette_hybrid(blocks, 0, 0, 2), 0);   // hydrogen
    EXPECT_EQ(palette_hybrid(blocks, 1, 52, 2), 2);  // no block: the current one
    // The current hybrid is kept when there is no block, but under the same cap as in the file
    // names, so 30 becomes 21.
    EXPECT_EQ(palette_hybrid(blocks, 1, 52, 30), 21);
}

namespace {

// Two carbons 1.5 Angstrom apart, UFF-typed.
struct QuickRunOf {
    // Created with the struct and released by its destructor; the tests reach into it directly
    // through r.m.
    bmodel *m = create_empty_bmodel();
    quick_run q;
    QuickRunOf(int cycles, int every)
    {
        // The count must be set before resize_bmodel, which gets nothing but the model to size the
        // per-atom arrays from.
        m->nr_atoms = 2;
        resize_bmodel(m);
        for (int i = 0; i < 2; ++i) {
            m->atom_type[i] = 5;
            m->sybyl_type[i] = 1;
            m->uff_type[i] = 1;
            // The model holds bohr while the optimizer's rows are in Angstrom, so the second atom
            // sits at 1.5 / 0.52917706, about 2.83 bohr. x() converts back.
            m->atom_coords[i][0] = i * 1.5 / 0.52917706;
            m->atom_coords[i][1] = m->atom_coords[i][2] = 0;
        }
        // Both limits must be in the display options before init_quick_run, which takes nsteps and
        // every from there.
        m->build->display->opt_cycles = cycles;
        m->build->display->opt_display = every;
        init_quick_run(&q, m, written_atom_map(m));
    }
    ~QuickRunOf() { destroy_bmodel(m); }
    int line(const std::string &l) { return quick_run_line(&q, m, l.c_str()); }
    double x(int atom) const { return m->atom_coords[atom][0] * 0.52917706; }
};

// Builds the optimizer's line that opens a cycle, with the number and energy in fixed-width
// columns. The gradient is a constant 0.01, as no test here depends on it.
std::string cycle(int n, double e)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "**  %4d  Energy:%16.9f   RMSG:%8.5f", n, e, 0.01);
    return buf;
}

// Builds one atom's coordinate row in Angstrom. The mark '@' belongs to an intermediate block and
// '!' to the final one; a block has one row per atom, so two rows complete it here.
std::string row(char mark, double x)
{
    char buf[80];
    std::snprintf(buf, sizeof buf, "%c%16.10f%16.10f%16.10f", mark, x, 0.0, 0.0);
    return buf;
}

}  // namespace

TEST(QuickRun, ShownCyclesAndTheFinalBlock)
{
    // Ten steps with an interval of 2: cycle 1 is passed over, cycle 2 is shown, and 2 of 10 gives
    // the 20% in the text below.
    QuickRunOf r(10, 2);
    EXPECT_EQ(r.line(cycle(1, -0.5)), QUICK_CYCLE);
    EXPECT_EQ(r.q.cycle, 1);
    EXPECT_EQ(r.line(row('@', 0.1)), QUICK_GO_ON);  // cycle 1 is not shown
    EXPECT_EQ(r.line(row('@', 1.6)), QUICK_GO_ON);
    EXPECT_NEAR(r.x(0), 0.0, 1e-9);
    EXPECT_EQ(r.line(cycle(2, -0.75)), QUICK_CYCLE);
    EXPECT_EQ(quick_run_cycle_text(&r.q), "Cycle 2 [20%] E=-0.750000   ");
    EXPECT_EQ(r.line(row('@', 0.2)), QUICK_GO_ON);
    EXPECT_NEAR(r.x(0), 0.0, 1e-9);  // half a block moves nothing
    EXPECT_EQ(r.line(row('@', 1.7)), QUICK_SHOWN);
    EXPECT_NEAR(r.x(0), 0.2, 1e-6);
    EXPECT_NEAR(r.x(1), 1.7, 1e-6);
    EXPECT_EQ(r.line("some other line"), QUICK_GO_ON);
    // converged on the last allowed cycle
    EXPECT_EQ(r.line(cycle(10, -1.25)), QUICK_CYCLE);
    // The final block is gathered like a shown one, but its last row ends the run with QUICK_DONE
    // instead of QUICK_SHOWN.
    EXPECT_EQ(r.line(row('!', 0.3)), QUICK_GO_ON);
    EXPECT_EQ(r.line(row('!', 1.8)), QUICK_DONE);
    EXPECT_NEAR(r.x(1), 1.8, 1e-6);
    EXPECT_EQ(quick_run_done_text(&r.q), "Done in 10 Cycles E=-1.250000   ");
}

TEST(QuickRun, Failures)
{
    {
        QuickRunOf r(10, 1);
        EXPECT_EQ(r.line(cycle(11, -1)), QUICK_CYCLE);   // the optimizer's own last cycle
        EXPECT_EQ(r.line(cycle(12, -1)), QUICK_FAILED);  // past the cycles allowed
        EXPECT_EQ(r.q.failure, "Optimization failed to converge in 10 steps.");
    }
    {
        QuickRunOf r(10, 1);
        // asked for 11 cycles, the optimizer stops in its 11th: 10 steps
        EXPECT_EQ(r.line("*** GEOMRELAX Cycle Limit Reached in Cycle 11 ***"), QUICK_FAILED);
        EXPECT_EQ(r.q.failure, "Optimization failed to converge in 10 steps.");
    }
    {
        QuickRunOf r(10, 1);
        // This line comes before the termination line, so it has to be remembered for the failure
        // text to quote it.
        r.line("  the error record");
        EXPECT_EQ(r.line("*** GEOMRELAX Error Termination ***"), QUICK_FAILED);
        EXPECT_NE(r.q.failure.find("the error record"), std::string::npos);
    }
    {
        // a shown block cut short by the next cycle moves nothing
        QuickRunOf r(10, 1);
        r.line(cycle(1, -1));
        r.line(row('@', 5.0));
        // The new cycle must discard the row already gathered. Otherwise the row with 6.0 would
        // count as the second of the block and atom 0 would move to 5.0.
        r.line(cycle(2, -1));
        r.line(row('@', 6.0));
        EXPECT_NEAR(r.x(0), 0.0, 1e-9);
        EXPECT_NE(quick_run_no_end_text(&r.q).find("last cycle 2"), std::string::npos);
    }
}

TEST(BuilderWindowWidth, TheToolbarIsShownWholeOnlyAsFarAsTheScreenAllows)
{
    // The expected width is the larger of the request and the toolbar, with the toolbar first cut
    // to the screen width. For 1110, 1473 and 1280 that is max(1110, min(1473, 1280)) = 1280. A
    // screen of 0 means no cut.
    const struct {
        int request, toolbar, screen, width;
    } cases[] = {
        {1110, 1473, 1280, 1280},                            // a 1280-pixel screen: the toolbar scrolls
        {1110, 1473, 1400, 1400}, {1110, 1473, 1920, 1473},  // room for all of it
        {1110, 900, 1280, 1110},                             // the parts need more than the toolbar
        {1500, 1473, 1280, 1500},                            // too wide however it is laid out
        {1110, 1473, 0, 1473},                               // no screen size known
    };
    for (const auto &c : cases)
        EXPECT_EQ(builder_window_width(c.request, c.toolbar, c.screen), c.width)
            << c.request << " " << c.toolbar << " " << c.screen;
}

TEST(BuilderSideFrame, TheWindowFitsTheScreensHeightDownToWhatThePalettesNeed)
{
    // The frame gets 750, or what the screen leaves beside the rest of the window if that is less,
    // but at least the palettes' content. 800 - 119 gives 681; 400 - 119 gives 281, which is
    // raised to 375.
    const struct {
        int rest, content, screen, height;
    } cases[] = {
        {119, 375, 1024, 750},  // room for all of it
        {119, 375, 800, 681},   // a 1280 x 800 screen: the window is 800 high
        {119, 375, 869, 750},   // just enough room
        {119, 375, 400, 375},   // the palettes are not cut
        {119, 760, 1024, 760},  // palettes taller than 750
        {119, 375, 0, 750},     // no screen size known
    };
    for (const auto &c : cases)
        EXPECT_EQ(builder_side_frame_height(c.rest, c.content, c.screen), c.height)
            << c.rest << " " << c.content << " " << c.screen;
}

TEST(QuickRun, DefaultTypesOfAReadFileAreNamedBeforeARun)
{
    QuickRunOf r(10, 1);
    EXPECT_EQ(missing_types_text(r.m, 1), "");
    // The value 2 marks the UFF types as unknown and 1 the Sybyl types. The text appears just when
    // the force field asked for, 1 for Universal and 0 for Sybyl5.2, is the one whose types are
    // unknown.
    r.m->build->types_unknown = 2;  // read without UFF types
    EXPECT_NE(missing_types_text(r.m, 1).find("Universal Force Field symbols missing!"), std::string::npos);
    EXPECT_NE(missing_types_text(r.m, 1).find("Check Atom Types"), std::string::npos);
    EXPECT_EQ(missing_types_text(r.m, 0), "");  // the Sybyl types were given
    r.m->build->types_unknown = 1;
    EXPECT_NE(missing_types_text(r.m, 0).find("Sybyl5.2 Force Field symbols missing!"), std::string::npos);
    EXPECT_EQ(missing_types_text(r.m, 1), "");
}

TEST(QuickRun, LimitsAreAtLeastOne)
{
    // Zero cycles and a zero interval are both raised to 1, so cycle 1 is within the limit and its
    // block is shown.
    QuickRunOf r(0, 0);
    EXPECT_EQ(r.q.nsteps, 1);
    EXPECT_EQ(r.q.every, 1);
    EXPECT_EQ(r.line(cycle(1, -1)), QUICK_CYCLE);
    r.line(row('@', 0.4));
    EXPECT_EQ(r.line(row('@', 1.9)), QUICK_SHOWN);
}
