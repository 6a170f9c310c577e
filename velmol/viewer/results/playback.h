// The animation and playback state of one viewer window: the vibration
// animation, the Play of the reaction path, potential scan, optimisation
// history and trajectory, their step buttons, graph clicks and the
// trajectory slider.
//
// The player owns the window's timers as state: the window supplies the
// functions that add and remove a main-loop timer (an idle handler for
// period 0), and the player keeps at most one timer per kind whatever the
// toggling. Switching off removes the timer at once; a tick that ends its
// timer clears the tag first; File/Open removes them all.
#ifndef VELMOL_RESULTS_PLAYBACK_H
#define VELMOL_RESULTS_PLAYBACK_H

#include <string>

#include "velmol/core/records.h"

namespace velmol {

// Timer kinds of a window.
enum { PLAY_VIB = 0, PLAY_PATH, PLAY_SCAN, PLAY_OPT, PLAY_TRAJ, PLAY_KINDS };

// The tick the window's timer calls; 1 keeps the timer, 0 ends it (the
// window's timer then returns FALSE to the main loop).
typedef int (*player_tick_fn)(void *data);

struct player_timer_ops {
    // Adds a timer of period_ms (0: an idle handler) calling tick(data);
    // returns its id (> 0), 0 when it could not be added.
    unsigned (*add)(void *ctx, int period_ms, player_tick_fn tick, void *data);
    // Removes a live timer.
    void (*remove)(void *ctx, unsigned id);
    void *ctx;
};

// What a tick or a step asks the window to do (each may be null).
struct player_hooks {
    void (*redraw_main)(void *ctx);             // the main view (antialias as the player set it)
    void (*redraw_graph)(void *ctx, int kind);  // the window's plot
    void (*info_update)(void *ctx);
    void (*play_released)(void *ctx, int kind);  // Play popped out (set the toggle inactive)
    void (*slider_set)(void *ctx, int value);    // trajectory slider shows value
    void *ctx;
};

struct player_slot {
    struct result_player *player;
    int kind;
};

struct result_player {
    velmol::model *m;
    player_timer_ops ops;
    player_hooks hooks;
    unsigned tag[PLAY_KINDS];  // live timer of each kind, 0 none
    int playing[PLAY_KINDS];   // Play toggles (PLAY_VIB: vib_anim)
    int loop[PLAY_KINDS];      // Loop check buttons
    int traj_restart;          // the next trajectory Play begins at step 0 (until a step is chosen)
    std::string traj_path;     // the shown file (trajectory beside it)
    player_slot slot[PLAY_KINDS];
};

void player_init(result_player *p, velmol::model *m, const player_timer_ops &ops, const player_hooks &hooks,
                 const char *shown_file);

// Timer periods in ms for an animation speed s (integer division):
// vibration 100/(s+1)+2, path and scan 500/(s+1)+1, optimisation
// 300/(s+1)+2; the trajectory plays from an idle handler (0).
int player_period_ms(int kind, int speed);

// Animate (PLAY_VIB) or Play (the others) switched on or off.
void player_set_play(result_player *p, int kind, int on);
void player_set_loop(result_player *p, int kind, int on);

// The animation speed changed: every live timer is re-armed with the new
// period (only timers that run; nothing is started).
void player_speed_changed(result_player *p);

// File/Open or the window's end: every timer of the window is removed.
void player_remove_all(result_player *p);

// Number of live timers of the window.
int player_live_timers(const result_player *p);

// One tick of a kind, as the timer calls it (exposed for the window's
// trampoline and for tests). 1 keeps the timer.
int player_tick(result_player *p, int kind);

// Prev (dir 0) or Next (dir 2) of a history window, with wrap-around.
void player_step(result_player *p, int kind, int dir);

// Button-1 click at pixel x of a history graph W pixels wide: every step
// whose mark is within 2 pixels becomes current in turn (the last stays).
// Returns 1 when a step was selected; a single step selects nothing.
int player_graph_click(result_player *p, int kind, int W, int x);

// Trajectory slider at value (1..traj_steps): traj_cur = value - 1 and the
// step read from the trajectory file (traj_cur -1 when it cannot be read).
// The current value loads nothing.
void player_traj_slider(result_player *p, int value);

// A history window (PLAY_PATH, PLAY_SCAN, PLAY_OPT) shown or hidden by its
// menu item or toolbar toggle. Shown: history_kind follows it; the scan
// copies its scanned atoms into the picks. Hidden: Play off, the scan's
// pick slots of scanned atoms cleared, the shown step -1. Returns 1 when
// the trajectory window must be unticked (a history shown from the
// toolbar; both paths do it, as one control has one callback).
int player_history_shown(result_player *p, int kind, int shown);

// Trajectory window shown: history_kind 3 and step 0 loaded; hidden: Play
// off and traj_cur -1.
void player_traj_shown(result_player *p, int shown);

}  // namespace velmol

#endif
