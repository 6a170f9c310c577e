// Playback and animation state of a viewer window, with the window's timers
// replaced by a table the test drives tick by tick: periods, step wrap,
// Loop on and off, restart from the first step, one timer per kind whatever
// the toggling, File/Open removing every timer, graph clicks, and the
// trajectory read step by step from files with short and long atom lines.
#include "velmol/viewer/results/graphs.h"
#include "velmol/viewer/results/playback.h"

#include "velmol/core/records.h"
#include "velmol/core/traj_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace velmol;

namespace {

// The window's timers as a table: ids, periods and ticks.
struct fake_timers {
    struct timer {
        int period;
        player_tick_fn tick;
        void *data;
    };
    std::map<unsigned, timer> live;
    unsigned next = 1;
    int bad_removes = 0;

    static unsigned add(void *ctx, int period, player_tick_fn tick, void *data)
    {
        fake_timers *t = static_cast<fake_timers *>(ctx);
        t->live[t->next] = {period, tick, data};
        return t->next++;
    }
    static void remove(void *ctx, unsigned id)
    {
        fake_timers *t = static_cast<fake_timers *>(ctx);
        if (!t->live.erase(id)) t->bad_removes++;  // a dead id: another source's
    }
    // One tick of every live timer (as the main loop would run them); a tick
    // that returns 0 ends its timer.
    void tick_all()
    {
        std::map<unsigned, timer> now = live;
        for (auto &e : now) {
            if (!live.count(e.first)) continue;
            if (!e.second.tick(e.second.data)) live.erase(e.first);
        }
    }
    player_timer_ops ops() { return {add, remove, this}; }
};

struct frames {
    int main = 0, graph = 0, released = 0, antialias_seen = -1;
    std::vector<int> slider;
    model *m = nullptr;
};

void on_main(void *ctx)
{
    frames *f = static_cast<frames *>(ctx);
    f->main++;
    f->antialias_seen = f->m->calc_data->disp_opt->antialias;
}
void on_graph(void *ctx, int)
{
    static_cast<frames *>(ctx)->graph++;
}
void on_released(void *ctx, int)
{
    static_cast<frames *>(ctx)->released++;
}
void on_slider(void *ctx, int v)
{
    static_cast<frames *>(ctx)->slider.push_back(v);
}

struct fixture {
    model *m = create_model();
    fake_timers timers;
    frames seen;
    result_player p;
    explicit fixture(int steps = 5, const char *shown = nullptr)
    {
        calc_data *c = m->calc_data;
        for (double **e : {&c->opt_energy, &c->path_energy, &c->scan_energy}) {
            *e = static_cast<double *>(std::malloc(sizeof(double) * steps));
            for (int i = 0; i < steps; i++) (*e)[i] = -76.0 - 0.01 * i;
        }
        c->opt_steps = c->path_steps = c->scan_steps = steps;
        m->anim_opt->anim_speed = 10;
        c->disp_opt->antialias = 1;
        seen.m = m;
        player_hooks hooks = {on_main, on_graph, nullptr, on_released, on_slider, &seen};
        player_init(&p, m, timers.ops(), hooks, shown);
    }
    ~fixture()
    {
        player_remove_all(&p);
        EXPECT_EQ(timers.bad_removes, 0);
        close_traj_file();
        destroy_model(m);
    }
    calc_data *c() { return m->calc_data; }
};

}  // namespace

TEST(Playback, Periods)
{
    struct {
        int kind, speed, ms;
    } cases[] = {{PLAY_VIB, 10, 11},  {PLAY_VIB, 1, 52},   {PLAY_VIB, 100, 2},  {PLAY_PATH, 10, 46},
                 {PLAY_PATH, 1, 251}, {PLAY_PATH, 100, 5}, {PLAY_SCAN, 10, 46}, {PLAY_OPT, 10, 29},
                 {PLAY_OPT, 1, 152},  {PLAY_OPT, 100, 4},  {PLAY_TRAJ, 10, 0}};
    for (auto &c : cases) EXPECT_EQ(player_period_ms(c.kind, c.speed), c.ms) << c.kind << " " << c.speed;
}

TEST(Playback, StepButtonsWrapAround)
{
    fixture f;
    f.c()->opt_cur = 0;
    for (int i = 0; i < 5; i++) player_step(&f.p, PLAY_OPT, 2);
    EXPECT_EQ(f.c()->opt_cur, 0);
    player_step(&f.p, PLAY_OPT, 0);
    EXPECT_EQ(f.c()->opt_cur, 4);
    player_step(&f.p, PLAY_PATH, 0);
    EXPECT_EQ(f.c()->disp_opt->history_kind, HISTORY_PATH);
    EXPECT_EQ(f.c()->path_cur, 4);  // from -1: the step before the first is the last
    // each step is drawn without antialiasing, and the setting comes back
    EXPECT_EQ(f.seen.antialias_seen, 0);
    EXPECT_EQ(f.c()->disp_opt->antialias, 1);
}

TEST(Playback, LoopOffStopsOnTheLastStep)
{
    fixture f;
    player_set_play(&f.p, PLAY_OPT, 1);
    EXPECT_EQ(f.c()->opt_cur, -1);
    ASSERT_EQ(f.timers.live.size(), 1u);
    EXPECT_EQ(f.timers.live.begin()->second.period, 29);
    for (int i = 0; i < 5; i++) {
        f.timers.tick_all();
        EXPECT_EQ(f.c()->opt_cur, i);  // the playback starts from the first step
    }
    EXPECT_EQ(f.timers.live.size(), 1u);
    f.timers.tick_all();
    EXPECT_EQ(f.c()->opt_cur, 4);  // the last step stays shown
    EXPECT_EQ(f.timers.live.size(), 0u);
    EXPECT_EQ(f.seen.released, 1);
    EXPECT_EQ(f.p.tag[PLAY_OPT], 0u);
    // the window pops Play out, whose handler finds nothing to stop
    player_set_play(&f.p, PLAY_OPT, 0);
    EXPECT_EQ(f.c()->opt_cur, 4);
    EXPECT_EQ(f.c()->disp_opt->antialias, 1);
    // Play again: from the first step
    player_set_play(&f.p, PLAY_OPT, 1);
    f.timers.tick_all();
    EXPECT_EQ(f.c()->opt_cur, 0);
}

TEST(Playback, LoopOnWrapsToTheFirstStep)
{
    fixture f;
    player_set_loop(&f.p, PLAY_SCAN, 1);
    player_set_play(&f.p, PLAY_SCAN, 1);
    for (int i = 0; i < 5; i++) f.timers.tick_all();
    EXPECT_EQ(f.c()->scan_cur, 4);
    EXPECT_EQ(f.seen.antialias_seen, 0);  // scan frames without antialiasing
    f.timers.tick_all();
    EXPECT_EQ(f.c()->scan_cur, 0);
    EXPECT_EQ(f.timers.live.size(), 1u);
    // released mid-way: the model's own geometry again, no timer left
    player_set_play(&f.p, PLAY_SCAN, 0);
    EXPECT_EQ(f.c()->scan_cur, -1);
    EXPECT_EQ(f.timers.live.size(), 0u);
}

// Switching off and on, in any order and as often as the user likes, keeps
// one timer per kind; speed changes re-arm only what runs; File/Open removes
// every timer.
TEST(Playback, OneTimerPerKindWhateverTheToggling)
{
    fixture f;
    for (int round = 0; round < 7; round++) {
        for (int k : {PLAY_VIB, PLAY_PATH, PLAY_SCAN, PLAY_OPT, PLAY_TRAJ}) {
            player_set_play(&f.p, k, 1);
            player_set_play(&f.p, k, round % 2);
            player_set_play(&f.p, k, 1);
        }
        EXPECT_EQ(f.timers.live.size(), 5u);
        EXPECT_EQ(player_live_timers(&f.p), 5);
    }
    player_set_play(&f.p, PLAY_PATH, 0);
    player_set_play(&f.p, PLAY_VIB, 0);
    EXPECT_EQ(f.timers.live.size(), 3u);
    f.m->anim_opt->anim_speed = 1;
    player_speed_changed(&f.p);
    EXPECT_EQ(f.timers.live.size(), 3u);  // nothing started by the change
    std::map<int, int> periods;
    for (auto &t : f.timers.live) periods[t.second.period]++;
    EXPECT_EQ(periods[251], 1);  // scan
    EXPECT_EQ(periods[152], 1);  // optimisation
    EXPECT_EQ(periods[0], 1);    // the trajectory's idle handler stays as it was
    player_remove_all(&f.p);
    EXPECT_EQ(f.timers.live.size(), 0u);
    EXPECT_EQ(f.c()->disp_opt->vib_anim, 0);
}

TEST(Playback, VibrationAnimationStepsThePhase)
{
    fixture f;
    player_set_play(&f.p, PLAY_VIB, 1);
    EXPECT_EQ(f.c()->disp_opt->vib_anim, 1);
    EXPECT_EQ(f.timers.live.begin()->second.period, 11);
    f.c()->disp_opt->vib_phase = 0;
    f.c()->disp_opt->vib_up = 1;
    f.timers.tick_all();
    EXPECT_NEAR(f.c()->disp_opt->vib_phase, 0.03 * std::pow(10.0, 0.1), 1e-6);
    EXPECT_EQ(f.seen.antialias_seen, 0);
    EXPECT_EQ(f.c()->disp_opt->antialias, 1);
    player_set_play(&f.p, PLAY_VIB, 0);
    EXPECT_EQ(f.timers.live.size(), 0u);
}

TEST(Playback, GraphClickSelectsTheStepUnderThePointer)
{
    fixture f;
    // x_i = int(i (400 - 125)/4 + 105): 105, 173, 242, 311, 380
    struct {
        int x, step;
    } cases[] = {{173, 1}, {171, 1}, {175, 1}, {240, 2}, {380, 4}, {382, 4}};
    for (auto &c : cases) {
        f.c()->opt_cur = -1;
        EXPECT_EQ(player_graph_click(&f.p, PLAY_OPT, 400, c.x), 1);
        EXPECT_EQ(f.c()->opt_cur, c.step) << c.x;
    }
    f.c()->opt_cur = 3;
    f.c()->disp_opt->history_kind = HISTORY_PATH;
    EXPECT_EQ(player_graph_click(&f.p, PLAY_OPT, 400, 208), 0);
    EXPECT_EQ(f.c()->opt_cur, 3);
    EXPECT_EQ(f.c()->disp_opt->history_kind, HISTORY_OPT);  // any press chooses the history
    fixture one(1);
    EXPECT_EQ(player_graph_click(&one.p, PLAY_OPT, 400, 105), 0);
}

TEST(Playback, HistoryGraphMarksTheShownStep)
{
    fixture f;
    f.c()->opt_cur = -1;
    graph_sink s;
    const float c[4] = {0.25f, 0.5f, 0.75f, 1};
    draw_history_graph(&s, f.m, HISTORY_OPT, c, 400, 200);
    EXPECT_EQ(f.c()->opt_cur, 4);  // -1 shows the last step and is written back
    int red = 0;
    for (auto &it : s.items)
        if (it.kind == GRAPH_POINTS && it.rgba[0] == 1 && it.rgba[1] == 0) {
            red++;
            EXPECT_EQ(it.xy[0], 380);
            EXPECT_FLOAT_EQ(it.xy[1], 25);  // the lowest energy at the bottom
        }
    EXPECT_EQ(red, 1);
}

namespace {

struct traj_fixture : fixture {
    explicit traj_fixture(const std::string &name)
        : fixture(5, (std::string(VEL_TESTDATA_DIR) + "/results/" + name + ".vlm").c_str())
    {
        for (int a = 0; a < 3; a++) model_add_atom(m, a == 0 ? 7 : 0, 0, 0, 0);
        c()->traj_steps = read_traj_file(p.traj_path.c_str(), m, -1);
    }
    // the geometry of step k (from 0), as the fixture was written
    void expect_step(int k)
    {
        ASSERT_EQ(c()->traj_cur, k);
        int n = k + 1;
        for (int a = 0; a < 3; a++) {
            EXPECT_DOUBLE_EQ(c()->traj_geom[a][0], a + 0.1 * n);
            EXPECT_DOUBLE_EQ(c()->traj_geom[a][1], 0.25 * n);
            EXPECT_DOUBLE_EQ(c()->traj_geom[a][2], -n);
        }
    }
};

}  // namespace

TEST(Playback, TrajectoryStepsAreReadExactly)
{
    for (const char *name : {"traj_short", "traj_long"}) {
        SCOPED_TRACE(name);
        traj_fixture f(name);
        ASSERT_EQ(f.c()->traj_steps, 4);
        player_traj_shown(&f.p, 1);
        EXPECT_EQ(f.c()->disp_opt->history_kind, HISTORY_TRAJ);
        f.expect_step(0);
        for (int k : {2, 1, 3, 0, 3}) {
            player_traj_slider(&f.p, k + 1);
            f.expect_step(k);
        }
        // Next on the last step shows the first, Prev on the first the last
        player_step(&f.p, PLAY_TRAJ, 2);
        f.expect_step(0);
        player_step(&f.p, PLAY_TRAJ, 0);
        f.expect_step(3);
        EXPECT_EQ(f.seen.slider.back(), 4);
    }
}

// Loop off: Play runs to the last step and stops there; the next Play
// begins again at the first step, which is loaded and shown.
TEST(Playback, TrajectoryRestartsFromTheFirstStep)
{
    traj_fixture f("traj_short");
    player_traj_shown(&f.p, 1);
    player_set_play(&f.p, PLAY_TRAJ, 1);
    ASSERT_EQ(f.timers.live.size(), 1u);
    EXPECT_EQ(f.timers.live.begin()->second.period, 0);
    for (int k = 1; k < 4; k++) {
        f.timers.tick_all();
        f.expect_step(k);
    }
    f.timers.tick_all();  // past the last: stops, the last step stays
    f.expect_step(3);
    EXPECT_EQ(f.timers.live.size(), 0u);
    EXPECT_EQ(f.seen.released, 1);
    player_set_play(&f.p, PLAY_TRAJ, 0);
    player_set_play(&f.p, PLAY_TRAJ, 1);
    f.timers.tick_all();
    f.expect_step(0);
    f.timers.tick_all();
    f.expect_step(1);
    // Loop on: after the last the first again
    player_set_loop(&f.p, PLAY_TRAJ, 1);
    f.timers.tick_all();
    f.timers.tick_all();
    f.expect_step(3);
    f.timers.tick_all();
    f.expect_step(0);
    // hiding the window stops the playback and shows the model's own geometry
    player_traj_shown(&f.p, 0);
    EXPECT_EQ(f.c()->traj_cur, -1);
    EXPECT_EQ(f.timers.live.size(), 0u);
}

// A finished Play (Loop off) leaves the last step shown and counted as the
// current one, so the slider, the geometry and the step agree: Next wraps
// to the first step and Prev goes to the one before the last. A step the
// user chose after it is where the next Play goes on from.
TEST(Playback, TrajectoryStepsAfterAFinishedPlayStartFromTheShownStep)
{
    for (int dir : {2, 0}) {
        SCOPED_TRACE(dir);
        traj_fixture f("traj_short");
        player_traj_shown(&f.p, 1);
        player_set_play(&f.p, PLAY_TRAJ, 1);
        for (int k = 0; k < 4; k++) f.timers.tick_all();
        ASSERT_EQ(f.timers.live.size(), 0u);
        f.expect_step(3);
        EXPECT_EQ(f.seen.slider.back(), 4);
        player_set_play(&f.p, PLAY_TRAJ, 0);
        player_step(&f.p, PLAY_TRAJ, dir);
        int shown = dir == 2 ? 0 : 2;
        f.expect_step(shown);
        EXPECT_EQ(f.seen.slider.back(), shown + 1);
        player_set_play(&f.p, PLAY_TRAJ, 1);
        f.timers.tick_all();
        f.expect_step(shown + 1);
    }
}

TEST(Playback, UnreadableTrajectoryStopsThePlayback)
{
    fixture f(5, "/nonexistent/job.vlm");
    f.c()->traj_steps = 3;
    player_set_play(&f.p, PLAY_TRAJ, 1);
    f.timers.tick_all();
    EXPECT_EQ(f.c()->traj_cur, -1);
    EXPECT_EQ(f.timers.live.size(), 0u);  // never spinning on a step that cannot be read
}

TEST(Playback, HistoryWindowsShownAndHidden)
{
    fixture f;
    int scanned[4] = {2, 0, -1, -1};
    std::memcpy(f.c()->scan_atoms, scanned, sizeof scanned);
    f.m->pick_atoms[2] = 7;
    EXPECT_EQ(player_history_shown(&f.p, PLAY_SCAN, 1), 1);  // the trajectory is unticked
    EXPECT_EQ(f.c()->disp_opt->history_kind, HISTORY_SCAN);
    EXPECT_EQ(f.m->pick_atoms[0], 2);
    EXPECT_EQ(f.m->pick_atoms[1], 0);
    player_set_play(&f.p, PLAY_SCAN, 1);
    f.timers.tick_all();
    f.m->pick_atoms[3] = 5;
    EXPECT_EQ(player_history_shown(&f.p, PLAY_SCAN, 0), 0);
    // the slots of scanned atoms are cleared, the others stay
    EXPECT_EQ(f.m->pick_atoms[0], -1);
    EXPECT_EQ(f.m->pick_atoms[1], -1);
    EXPECT_EQ(f.m->pick_atoms[3], 5);
    EXPECT_EQ(f.c()->scan_cur, -1);
    EXPECT_EQ(f.timers.live.size(), 0u);
}
