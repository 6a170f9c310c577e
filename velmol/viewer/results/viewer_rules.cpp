/*
 * Holds the viewer window's decisions as plain functions of their arguments, so they run without a
 * display. Clicks arrive at apply_pick, which changes the model's pick slots through one shared
 * toggle helper, and keeps the picked bonds joined end to end. The pointer functions turn pixel
 * positions into yes/no answers, clamped distances, angles or normalised points, and the timer
 * functions turn speeds into periods. The rest maps modes to names and builds menu rows, file
 * names and messages. Nothing is remembered between calls except what is written to the model or
 * slot array passed in.
 */
#include "velmol/viewer/results/viewer_rules.h"

#include "velmol/core/topology.h"
#include "velmol/render/draw_molecule.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace velmol {

using namespace velmol;

// Removes value from slots (later ones move up) when it is there, else puts
// it in front (the last one drops out).
static void toggle_slot(int *slots, int n, int value)
{
    // With n = 4, toggling 3 in {5, 3, -1, -1} gives {5, -1, -1, -1}, and toggling 7 in {5, 3, -1,
    // -1} gives {7, 5, 3, -1}. Filled slots therefore stay packed at the front, which the bond
    // pruning in apply_pick relies on.
    for (int i = 0; i < n; i++)
        if (slots[i] == value) {
            for (int k = i; k < n - 1; k++) slots[k] = slots[k + 1];
            slots[n - 1] = -1;
            return;
        }
    // Runs from the end so that each slot is read before it is overwritten.
    for (int k = n - 1; k > 0; k--) slots[k] = slots[k - 1];
    slots[0] = value;
}

void pick_atom_slots(int slots[4], int atom)
{
    toggle_slot(slots, 4, atom);
}

static void clear_atoms(model *m)
{
    for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
}

static void clear_bonds(model *m)
{
    for (int i = 0; i < 3; i++) m->pick_bonds[i] = -1;
}

void apply_pick(model *m, long name)
{
    int index = -1;
    int kind = name < 0 ? PICK_NOTHING : pick_name_decode(m, (unsigned)name, &index);
    // A name that is not negative but decodes to nothing must not count as a miss, or it would
    // empty the selection.
    if (name >= 0 && kind == PICK_NOTHING) return;
    switch (kind) {
        case PICK_NOTHING:
            clear_atoms(m);
            clear_bonds(m);
            if (m->calc_data && m->calc_data->disp_opt && m->calc_data->disp_opt->mo_grid)
                m->calc_data->disp_opt->mo_grid->hit = 0;
            m->pick_nics = -1;
            break;
        case PICK_ATOM:
            pick_atom_slots(m->pick_atoms, index);
            clear_bonds(m);
            break;
        case PICK_BOND: {
            // The chain is checked after the toggle, because removing the middle of three bonds
            // makes the two outer ones neighbours, and these may not touch.
            toggle_slot(m->pick_bonds, 3, index);
            int *b = m->pick_bonds;
            if (b[0] >= 0 && b[1] >= 0) {
                // The newest bond wins: when it does not touch the one before it, both older bonds
                // are dropped. The pair b[1], b[2] needs no test of its own, since it was already
                // tested as b[0], b[1] on an earlier pick.
                if (!model_bonds_connected(m, b[0], b[1]))
                    b[1] = b[2] = -1;
                else if (b[2] >= 0 &&
                         model_bonds_connection(m, b[0], b[1]) == model_bonds_connection(m, b[1], b[2]))
                    b[2] = -1;
            }
            clear_atoms(m);
            break;
        }
        case PICK_NICS:
            // Stores the whole pick name, not the decoded index, and leaves the atom and bond
            // slots as they are.
            m->pick_nics = (int)name;
            break;
        default:
            break;
    }
}

int is_drag(float press_x, float press_y, int release_x, int release_y)
{
    // The cast drops the fraction: a press at 10.6 released at 14 gives 3.4, cut to 3, which is
    // still a click; released at 15 it gives 4, a drag.
    int dx = (int)(release_x - press_x);
    int dy = (int)(release_y - press_y);
    return dx < -3 || dx > 3 || dy < -3 || dy > 3;
}

int flick_test(long now_s, long now_us, const long release_time[2], int x, int y, int release_x,
               int release_y, int spinning)
{
    if (spinning) return 0;
    if (now_s != release_time[0]) return 0;
    // The microsecond difference is meaningful only because the seconds were found equal above; a
    // negative value means the clock reads earlier than the release.
    long d = now_us - release_time[1];
    if (d < 0 || d > 99999) return 0;
    double dx = x - release_x, dy = y - release_y;
    return std::sqrt(dx * dx + dy * dy) > 200.0;
}

float zoom_drag(float distance, int dy, int height, float limit)
{
    if (height <= 0) return distance;
    // A drag over the full height moves 40 units: from 30, dy = 100 in a height of 400 gives 40.
    // The height test above avoids dividing by zero and returns the distance unclamped.
    float d = distance + (float)dy / (float)height * 40.0f;
    // Keeps the upper bound from falling below the lower one; a limit of 3 gives exactly 5.
    float top = limit > 5.0f ? limit : 5.0f;
    if (d < 5.0f) d = 5.0f;
    if (d > top) d = top;
    return d;
}

float z_rotation_angle(int dy, int height)
{
    if (height <= 0) return 0.0f;
    // A drag over the full height turns 400 degrees, and the last factor converts degrees to
    // radians; a quarter of the height gives 100 degrees, about 1.745.
    return (float)dy / (float)height * 400.0f * 0.017453292f;
}

void trackball_points(int lx, int ly, int x, int y, int w, int h, float p[4])
{
    if (w <= 0) w = 1;
    if (h <= 0) h = 1;
    // Maps pixels to -1..1 with y turned to point up: in a 200 x 100 area, the point (150, 25)
    // becomes (0.5, 0.5).
    p[0] = (2.0f * lx - w) / w;
    p[1] = (h - 2.0f * ly) / h;
    p[2] = (2.0f * x - w) / w;
    p[3] = (h - 2.0f * y) / h;
}

int free_spin_period(int f)
{
    // Integer division, so the added constant keeps the period above zero at high speeds: speed 1
    // gives 26 and speed 100 gives 0 + 1 = 1.
    return 50 / (f + 1) + 1;
}
int freq_anim_period(int s)
{
    return 100 / (s + 1) + 2;
}
int path_play_period(int s)
{
    return 500 / (s + 1) + 1;
}
int scan_play_period(int s)
{
    return 500 / (s + 1) + 1;
}
int geom_opt_play_period(int s)
{
    return 300 / (s + 1) + 2;
}

// The index is the mode number, so the order must not change; the toolbar table below has its own
// order.
static const char *const mode_names[9] = {"CPK",          "Stick",   "Ball&Stick", "Tube",         "Ball",
                                          "Ball&StickII", "Carcass", "TubeII",     "Ball&StickIII"};

const char *view_mode_name(int mode)
{
    return mode >= 0 && mode < 9 ? mode_names[mode] : nullptr;
}

int checked_view_mode(int mode)
{
    return mode >= 0 && mode < 9 ? mode : 5;
}

const char *toolbar_view_mode_path(int id)
{
    // Indexed by id - 150, not by mode number: id 150 is Ball, which is mode 4.
    static const char *const paths[9] = {
        "/Display/View Mode/Ball",          "/Display/View Mode/CPK",
        "/Display/View Mode/Ball&Stick",    "/Display/View Mode/Ball&StickII",
        "/Display/View Mode/Ball&StickIII", "/Display/View Mode/Tube",
        "/Display/View Mode/TubeII",        "/Display/View Mode/Stick",
        "/Display/View Mode/Carcass"};
    return id >= 150 && id <= 158 ? paths[id - 150] : nullptr;
}

std::vector<menu_sensitivity> viewer_sensitivities(const model *m)
{
    const calc_data *c = m ? m->calc_data : nullptr;
    int mos = c && c->nr_mos >= 1;
    int nics = c && c->nr_nics != 0;
    // 10000.0 in the tested element marks a dipole or long axis that is not there. All four rows
    // are returned even for a null model, each with sensitivity 0.
    int dipole = c && c->dipole[3] != 10000.0;
    int axis = c && c->long_axis[0] != 10000.0;
    return {
        {"/Display/Orbital", "", mos},
        {"/Display/NICS", "Nuclear Independent Chemical Shift", nics},
        {"/Display/Dipole Moment", "Dipole Moment", dipole},
        {"/Display/Molecular Long Axis", "Molecular Long Axis", axis},
    };
}

std::string job_output_name(const char *file_name)
{
    std::string s = file_name ? file_name : "";
    size_t slash = s.rfind('/');
    size_t dot = s.rfind('.');
    // A dot before the last slash belongs to a directory: "a.b/c" becomes "a.b/c.out", while
    // "d/x.vlm" becomes "d/x.out".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
    return s + ".out";
}

std::string capture_file_name(const char *base, int counter)
{
    char buf[64];
    if (counter > 0)
        std::snprintf(buf, sizeof buf, "%d.jpg", counter);
    else
        std::snprintf(buf, sizeof buf, ".jpg");
    // The base must not be null; "shot" with counter 3 gives "shot3.jpg".
    return std::string(base) + buf;
}

void viewer_center_point(const model *m, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    if (!m || m->nr_atoms < 1) return;
    for (int k = 0; k < 3; k++) {
        // Starting from the first atom keeps the box tight around the atoms. The result is the
        // middle of the extremes, not the mean: 0, 1 and 5 give 2.5.
        double lo = m->atom_coords[0][k], hi = lo;
        for (int i = 1; i < m->nr_atoms; i++) {
            double v = m->atom_coords[i][k];
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        out[k] = (float)(lo + (hi - lo) / 2.0);
    }
}

std::string viewer_title(const char *title, const char *file_name)
{
    return std::string("VELMol: ") + (title ? title : (file_name ? file_name : ""));
}

std::string read_summary_text(const char *file_name, int count, const std::string &diagnostics)
{
    if (count <= 0) return "";
    char head[64];
    std::snprintf(head, sizeof head, "%d problem%s", count, count == 1 ? "" : "s");
    std::string t = std::string("Reading ") + (file_name ? file_name : "") + " gave " + head +
                    " (all of them on standard error):\n\n";
    size_t at = 0;
    int lines = 0;
    while (at < diagnostics.size() && lines < 10) {
        size_t end = diagnostics.find('\n', at);
        if (end == std::string::npos) end = diagnostics.size();
        t.append(diagnostics, at, end - at);
        t += '\n';
        // When the last line has no newline this ends one past the size, so the tests on at must
        // use less-than and not inequality.
        at = end + 1;
        lines++;
    }
    if (at < diagnostics.size()) t += "...\n";
    return t;
}

}  // namespace velmol
