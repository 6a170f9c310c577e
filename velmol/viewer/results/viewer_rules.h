// Rules of the viewer window that need no display: picking slots, the drag
// and flick tests, zoom bounds, timer periods, the view-mode names, what the
// menus offer for a model, and the names of job output and screen shots.
#ifndef VELMOL_VIEWER_VIEWER_RULES_H
#define VELMOL_VIEWER_VIEWER_RULES_H

#include "velmol/core/records.h"

#include <string>
#include <vector>

namespace velmol {

// ---- picking

// Applies a left click's pick name (-1: no hit; names as the drawing gives
// them, pick_name_decode) to the model's slots: atoms toggle in the four
// atom slots (newest first), bonds in the three bond slots (pruned to a
// chain), a NICS point sets pick_nics (stored as its pick name); a miss
// empties every slot, the NICS pick and the surface hit. Other names change
// nothing.
void apply_pick(velmol::model *m, long name);

// The atom rule alone (slot 0 the newest, -1 empty).
void pick_atom_slots(int slots[4], int atom);

// ---- pointer

// A release counts as a drag when it lies more than 3 pixels from the press
// in x or in y (each difference truncated).
int is_drag(float press_x, float press_y, int release_x, int release_y);

// The flick that starts the free spin: same whole second as the last left
// release and at most 99999 microseconds later, more than 200 pixels from
// the release point, and no spin running.
int flick_test(long now_s, long now_us, const long release_time[2], int x, int y, int release_x,
               int release_y, int spinning);

// Middle-button zoom: distance + dy/h*40 kept within 5 .. limit (the
// camera's zoom limit: 120, or the fitted distance of a larger molecule, so
// it can be zoomed back to where it was shown).
float zoom_drag(float distance, int dy, int height, float limit);

// The z rotation of a shifted left drag, in radians.
float z_rotation_angle(int dy, int height);

// Trackball points of a drag from (lx,ly) to (x,y) in a w x h area.
void trackball_points(int lx, int ly, int x, int y, int w, int h, float p[4]);

// ---- timers (milliseconds; speeds 1..100)

enum { AXIS_SPIN_PERIOD = 10 };
int free_spin_period(int free_speed);
int freq_anim_period(int anim_speed);
int path_play_period(int anim_speed);
int scan_play_period(int anim_speed);
int geom_opt_play_period(int anim_speed);

// ---- view modes

// Name of view mode 0..8 ("CPK", "Stick", ...), the toolbar key and the
// menu item "/Display/View Mode/<name>"; null outside 0..8.
const char *view_mode_name(int mode);
// A mode outside 0..8 becomes 5 (Ball&StickII).
int checked_view_mode(int mode);
// Toolbar id 150..158 to the menu path of its view mode; null otherwise.
const char *toolbar_view_mode_path(int id);

// ---- menus offered by a model

struct menu_sensitivity {
    std::string path;  // menu item (without underscores)
    std::string key;   // toolbar key on the window, empty when none
    int sensitive;
};

// The greying of the viewer's own items: one row per menu item it governs,
// sensitive when the model has the data (the result windows' items follow
// the rows of their table).
std::vector<menu_sensitivity> viewer_sensitivities(const velmol::model *m);

// ---- file names

// The job output file of a molecule file: the name cut at its last "." (in
// the last path component only), then ".out".
std::string job_output_name(const char *file_name);

// Default name of a screen shot: base + ".jpg", or base + counter + ".jpg"
// once the counter is above 0.
std::string capture_file_name(const char *base, int counter);

// The point /Display/Center puts at the middle of the view: the centre of
// the atoms' box (the atoms themselves do not move).
void viewer_center_point(const velmol::model *m, float out[3]);

// The "%s" of the window title: the title argument, else the file name.
std::string viewer_title(const char *title, const char *file_name);

// The one box that sums up a read's diagnostics (they went to standard
// error line by line): how many there were and the first ten lines of them.
// Empty when count is 0.
std::string read_summary_text(const char *file_name, int count, const std::string &diagnostics);

}  // namespace velmol

#endif
