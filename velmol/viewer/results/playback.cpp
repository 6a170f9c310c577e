/*
 * Drives the vibration animation and the playback of a path, scan, optimisation or trajectory by
 * having a main-loop timer call player_tick, which moves one step and redraws through the window's
 * hooks. player_init must run first, since it fills the slots that carry player and kind to the
 * timer callback. For each kind, tag says whether a timer is live and playing whether Play is on;
 * ticks, toggles and removal keep the two in step. Histories move through the cur pointer of
 * history_of, while trajectory steps go through player_traj_slider, which also reads them from
 * file.
 */
#include "velmol/viewer/results/playback.h"
#include "velmol/viewer/results/results_common.h"

#include <cstdlib>

#include "velmol/viewer/results/freq_spectrum.h"
#include "velmol/viewer/results/graphs.h"
#include "velmol/core/topology.h"
#include "velmol/core/traj_grid.h"

namespace velmol {

using namespace velmol;

namespace {

// A non-null result also proves that the model and its calc_data exist, so callers use
// p->m->calc_data after this one check.
disp_opt *options(result_player *p)
{
    return p ? results_options(p->m) : nullptr;
}

// PLAY_VIB would fall into the default and come out as HISTORY_OPT; callers handle or reject it
// before they get here.
int history_kind_of(int kind)
{
    switch (kind) {
        case PLAY_PATH:
            return HISTORY_PATH;
        case PLAY_SCAN:
            return HISTORY_SCAN;
        case PLAY_TRAJ:
            return HISTORY_TRAJ;
        default:
            return HISTORY_OPT;
    }
}

int slot_tick(void *data)
{
    player_slot *s = static_cast<player_slot *>(data);
    return player_tick(s->player, s->kind);
}

void remove_timer(result_player *p, int kind)
{
    if (p->tag[kind] && p->ops.remove) p->ops.remove(p->ops.ctx, p->tag[kind]);
    p->tag[kind] = 0;
}

// Arming removes a live timer of the same kind first, so switching off and
// on within one period never leaves two timers running.
void arm_timer(result_player *p, int kind)
{
    // The timer is handed the address of a slot inside the player, so the player must not be moved
    // or destroyed while a timer is live.
    remove_timer(p, kind);
    if (!p->ops.add) return;
    int speed = p->m && p->m->anim_opt ? p->m->anim_opt->anim_speed : 10;
    p->tag[kind] = p->ops.add(p->ops.ctx, player_period_ms(kind, speed), slot_tick, &p->slot[kind]);
}

// Draws one frame with antialiasing off (as animation frames are drawn) and
// puts the user's setting back.
void frame(result_player *p, int kind, bool graph, bool no_antialias)
{
    disp_opt *d = options(p);
    unsigned char keep = d ? d->antialias : 0;
    if (d && no_antialias) d->antialias = 0;
    if (p->hooks.redraw_main) p->hooks.redraw_main(p->hooks.ctx);
    if (graph && p->hooks.redraw_graph) p->hooks.redraw_graph(p->hooks.ctx, kind);
    if (p->hooks.info_update) p->hooks.info_update(p->hooks.ctx);
    if (d) d->antialias = keep;
}

// Playback ended by itself: the tag is cleared before the window pops the
// Play toggle out (whose handler then finds nothing to stop).
int finish(result_player *p, int kind)
{
    // No ops.remove here: the 0 returned below travels back through player_tick and ends the timer
    // that is calling.
    p->tag[kind] = 0;
    p->playing[kind] = 0;
    if (p->hooks.play_released) p->hooks.play_released(p->hooks.ctx, kind);
    return 0;
}

int load_traj_step(result_player *p, int k)
{
    model *m = p->m;
    int got = read_traj_file(nullptr, m, k);
    // The open trajectory file is the last one counted; after another
    // count (or none) the shown file is counted again.
    if (got != k && !p->traj_path.empty()) got = read_traj_file(p->traj_path.c_str(), m, k);
    m->calc_data->traj_cur = got;
    return got;
}

}  // namespace

void player_init(result_player *p, model *m, const player_timer_ops &ops, const player_hooks &hooks,
                 const char *shown_file)
{
    p->m = m;
    p->ops = ops;
    p->hooks = hooks;
    p->traj_restart = 0;
    p->traj_path = shown_file ? shown_file : "";
    for (int k = 0; k < PLAY_KINDS; k++) {
        // Tags are zeroed without removing anything, so a player with live timers needs
        // player_remove_all before it is initialised again.
        p->tag[k] = 0;
        p->playing[k] = 0;
        p->loop[k] = 0;
        p->slot[k].player = p;
        p->slot[k].kind = k;
    }
}

int player_period_ms(int kind, int speed)
{
    // A negative speed counts as 0, which keeps the divisor at 1 or more. At speed 10 a path gets
    // 500/11 + 1 = 46 ms and an optimisation 300/11 + 2 = 29 ms.
    if (speed < 0) speed = 0;
    switch (kind) {
        case PLAY_VIB:
            return freq_anim_period_ms(speed);
        case PLAY_PATH:
        case PLAY_SCAN:
            return 500 / (speed + 1) + 1;
        case PLAY_OPT:
            return 300 / (speed + 1) + 2;
        default:
            return 0;
    }
}

void player_set_play(result_player *p, int kind, int on)
{
    disp_opt *d = options(p);
    if (!d || kind < 0 || kind >= PLAY_KINDS) return;
    if (kind == PLAY_VIB) {
        d->vib_anim = on ? 1 : 0;
        p->playing[kind] = on ? 1 : 0;
        if (on)
            arm_timer(p, kind);
        else
            remove_timer(p, kind);
        return;
    }
    if (on) {
        p->playing[kind] = 1;
        d->history_kind = history_kind_of(kind);
        // With -1 as the current step, the first tick shows step 0. The trajectory is left out and
        // goes on from traj_cur.
        if (kind != PLAY_TRAJ) *history_of(p->m, history_kind_of(kind)).cur = -1;
        arm_timer(p, kind);
        return;
    }
    // When Play ended by itself, finish has already cleared both fields, so the toggle's handler
    // returns here and the last step stays on screen.
    if (!p->playing[kind] && !p->tag[kind]) return;
    p->playing[kind] = 0;
    remove_timer(p, kind);
    // Released mid-way: a history returns to the model's own geometry, the
    // trajectory keeps its step.
    if (kind != PLAY_TRAJ) *history_of(p->m, history_kind_of(kind)).cur = -1;
    frame(p, kind, kind != PLAY_TRAJ, false);
}

void player_set_loop(result_player *p, int kind, int on)
{
    if (kind >= 0 && kind < PLAY_KINDS) p->loop[kind] = on ? 1 : 0;
}

void player_speed_changed(result_player *p)
{
    // The trajectory is skipped because its period is 0 at every speed.
    for (int k = 0; k < PLAY_KINDS; k++)
        if (p->tag[k] && p->playing[k] && k != PLAY_TRAJ) arm_timer(p, k);
}

void player_remove_all(result_player *p)
{
    for (int k = 0; k < PLAY_KINDS; k++) {
        remove_timer(p, k);
        p->playing[k] = 0;
    }
    disp_opt *d = options(p);
    if (d) d->vib_anim = 0;
}

int player_live_timers(const result_player *p)
{
    int n = 0;
    for (int k = 0; k < PLAY_KINDS; k++) n += p->tag[k] != 0;
    return n;
}

int player_tick(result_player *p, int kind)
{
    disp_opt *d = options(p);
    if (!d || kind < 0 || kind >= PLAY_KINDS) {
        // Returning 0 ends the timer, so its tag is cleared too; otherwise remove_timer would
        // later remove an id that is no longer live.
        if (p && kind >= 0 && kind < PLAY_KINDS) p->tag[kind] = 0;
        return 0;
    }
    calc_data *c = p->m->calc_data;
    if (kind == PLAY_VIB) {
        if (!d->vib_anim) {
            p->tag[kind] = 0;
            return 0;
        }
        vib_phase_advance(p->m);
        frame(p, kind, false, true);
        return 1;
    }
    if (!p->playing[kind]) {
        p->tag[kind] = 0;
        return 0;
    }
    if (kind == PLAY_TRAJ) {
        int next = p->traj_restart ? 0 : c->traj_cur + 1;
        p->traj_restart = 0;
        // With 5 steps, the tick after step 4 gets next = 5: looping goes back to 0, otherwise
        // Play ends on step 4, redrawn with the user's antialiasing.
        if (next >= c->traj_steps) {
            if (!p->loop[kind]) {
                // The last step stays shown; the next Play begins at the first.
                frame(p, kind, false, false);
                p->traj_restart = 1;
                return finish(p, kind);
            }
            next = 0;
        }
        // The slider draws its frame with whatever antialiasing is set, so it is switched off
        // around the call instead of through frame's argument.
        unsigned char keep = d->antialias;
        d->antialias = 0;
        player_traj_slider(p, next + 1);
        d->antialias = keep;
        if (c->traj_cur != next) return finish(p, kind);  // unreadable step: stop, never spin
        return 1;
    }
    history_view hv = history_of(p->m, history_kind_of(kind));
    if (hv.steps <= 0) return finish(p, kind);
    // With 3 steps, cur runs from -1 through 0, 1 and 2. The next tick gets step = 3, which wraps
    // to 0 when looping; otherwise step 2 is drawn once more and Play ends.
    int step = *hv.cur + 1;
    bool last = false;
    if (step >= hv.steps) {
        if (p->loop[kind]) {
            step = 0;
        } else {
            step = hv.steps - 1;
            last = true;
        }
    }
    *hv.cur = step;
    // Bonds are detected again before the frame, so the step is drawn with its own bonding.
    if (kind == PLAY_OPT) redetect_bonding(p->m);
    frame(p, kind, true, kind != PLAY_OPT);
    if (last) return finish(p, kind);
    return 1;
}

void player_step(result_player *p, int kind, int dir)
{
    disp_opt *d = options(p);
    if (!d || kind <= PLAY_VIB || kind >= PLAY_KINDS) return;
    d->history_kind = history_kind_of(kind);
    history_view hv = history_of(p->m, history_kind_of(kind));
    if (hv.steps <= 0) return;
    // From -1 (no step shown), Prev gives -2 and wraps to the last step, while Next gives step 0.
    int step = *hv.cur + (dir == 0 ? -1 : 1);
    if (step < 0) step = hv.steps - 1;
    if (step >= hv.steps) step = 0;
    if (kind == PLAY_TRAJ) {
        player_traj_slider(p, step + 1);
        return;
    }
    *hv.cur = step;
    if (kind == PLAY_OPT) redetect_bonding(p->m);
    frame(p, kind, true, true);
}

int player_graph_click(result_player *p, int kind, int W, int x)
{
    disp_opt *d = options(p);
    if (!d || kind <= PLAY_VIB || kind >= PLAY_TRAJ) return 0;
    d->history_kind = history_kind_of(kind);
    history_view hv = history_of(p->m, history_kind_of(kind));
    // history_kind is already set by now, so a click on a graph with a single step still switches
    // the shown history.
    if (hv.steps <= 1) return 0;
    int hit = 0;
    for (int i = 0; i < hv.steps; i++) {
        if (std::abs(x - history_step_x(W, hv.steps, i)) > 2) continue;
        *hv.cur = i;
        if (kind == PLAY_OPT) redetect_bonding(p->m);
        frame(p, kind, true, false);
        hit = 1;
    }
    return hit;
}

void player_traj_slider(result_player *p, int value)
{
    disp_opt *d = options(p);
    if (!d) return;
    calc_data *c = p->m->calc_data;
    int k = value - 1;
    // Besides saving a read, this ends the recursion when slider_set triggers the slider's
    // handler.
    if (k == c->traj_cur) return;
    if (k < 0 || k >= c->traj_steps) {
        c->traj_cur = -1;
    } else {
        // the slider's own handler comes back here with this value: the
        // step is current by then and is not read twice
        c->traj_cur = k;
        // A step chosen after a finished Play is where the next Play goes on.
        p->traj_restart = 0;
        if (p->hooks.slider_set) p->hooks.slider_set(p->hooks.ctx, value);
        load_traj_step(p, k);
    }
    frame(p, PLAY_TRAJ, false, false);
}

int player_history_shown(result_player *p, int kind, int shown)
{
    disp_opt *d = options(p);
    if (!d || kind <= PLAY_VIB || kind >= PLAY_TRAJ) return 0;
    calc_data *c = p->m->calc_data;
    if (shown) {
        d->history_kind = history_kind_of(kind);
        if (kind == PLAY_SCAN)
            for (int k = 0; k < 4; k++) p->m->pick_atoms[k] = c->scan_atoms[k];
        return 1;
    }
    // Only slots that hold a scanned atom are cleared; picks in the other slots stay.
    if (kind == PLAY_SCAN)
        for (int k = 0; k < 4; k++)
            if (c->scan_atoms[k] >= 0) p->m->pick_atoms[k] = -1;
    // player_set_play returns early when nothing is playing, so a step chosen by button or click
    // is reset by the assignment after it.
    player_set_play(p, kind, 0);
    *history_of(p->m, history_kind_of(kind)).cur = -1;
    return 0;
}

void player_traj_shown(result_player *p, int shown)
{
    disp_opt *d = options(p);
    if (!d) return;
    calc_data *c = p->m->calc_data;
    if (shown) {
        d->history_kind = HISTORY_TRAJ;
        p->traj_restart = 0;
        // Clearing the step first makes value 1 differ from the current one; if step 0 were still
        // current, the slider would return without loading it.
        c->traj_cur = -1;
        player_traj_slider(p, 1);
        return;
    }
    // Stopping leaves the trajectory at its step, so traj_cur is reset separately afterwards.
    player_set_play(p, PLAY_TRAJ, 0);
    c->traj_cur = -1;
}

}  // namespace velmol
