// Drawing of a viewer molecule into the current GL context: atoms and bonds
// in nine view modes with level of detail, the hydrogen fade, bond strands,
// pick rings, NICS points, the isosurface or cutting plane, vibration
// arrows, dipole, long axis and axes. The same entry serves GL_RENDER and
// GL_SELECT; in selection mode every pickable thing carries its pick name.
// The caller sets the camera (trackball.h). Bohr throughout.
//
// Spheres and cylinders are drawn from client-side vertex arrays (built
// once per tessellation, and per frame kept for the shapes that did not
// change); small spheres as impostors through programs made once per GL
// context.
#ifndef VELMOL_RENDER_DRAW_MOLECULE_H
#define VELMOL_RENDER_DRAW_MOLECULE_H

#include <cstddef>

#include "velmol/core/records.h"

namespace velmol {

// ---- view modes
enum {
    MODE_CPK = 0,
    MODE_STICK = 1,
    MODE_BALL_STICK = 2,
    MODE_TUBE = 3,
    MODE_BALL = 4,
    MODE_BALL_STICK2 = 5,
    MODE_CARCASS = 6,
    MODE_TUBE2 = 7,
    MODE_BALL_STICK3 = 8
};
// 1 for the modes whose bonds are GL lines (Stick, Carcass).
int mode_draws_lines(int mode);
// Radius of an atom in a view mode (0 for an index outside the count, 1 for
// a mode above 9, 0.1511781330808 for mode 9).
double get_atom_radius(int mode, const int *types, int atom, int count);
// Bond cylinder radius of a mode for a bond order (0 where bonds are not
// drawn as cylinders), and the spacing of multiple-bond strands.
double bond_radius(int mode, int order);
double bond_spacing(int mode);

// Slices (= stacks) for a sphere or cylinder of the given quality at a
// distance from the eye: q up to 25 bohr, falling to 3 at 100, 3 beyond.
int lod_slices(int quality, double distance);

// Slices that draw a circle of the given radius in pixels within half a
// pixel of its outline (the fewest, at least 3, at most 200): the fewest
// n with radius (1 - cos(pi / n)) <= 0.5. Batched spheres and cylinders
// take no more than this for their size on the screen, and no more than
// lod_slices gives.
int slices_for_pixels(double radius_px);

// Strands of a bond order with spacing L: their offsets along the shift
// vector, the count returned (1, 2 or 3).
int bond_strands(int order, double spacing, double offsets[3]);
// How strand k of a bond order is drawn.
enum { STRAND_SOLID = 0, STRAND_DASHED = 1, STRAND_SPARSE = 2 };
int bond_strand_style(int order, int strand);
// Cylinder segments of strand k in the cylinder modes (2 for a plain strand).
int bond_strand_segments(int order, int strand);
// GL line stipple pattern of strand k in the line modes (0: solid).
unsigned bond_strand_stipple(int order, int strand);

// Colour of segment i of n of a segmented cylinder from c1 (at p1) to c2;
// swapped when the cylinder is drawn from p2 (a bond parallel to z whose p2
// has the smaller z), so each half keeps its own atom's colour.
void ncylinder_segment_colour(int i, int n, const float c1[4], const float c2[4], int swapped, float out[4]);
// 1 when a cylinder from p1 to p2 counts as parallel to z and is drawn from
// p2 (the end with the smaller z).
int cylinder_starts_at_p2(const double p1[3], const double p2[3]);

// The in-screen direction perpendicular to the bond a -> b.
void find_bond_shift_vector(const double a[3], const double b[3], const double right[3], const double up[3],
                            double out[3]);

// ---- pick names (GL_SELECT)
// Atom i is i, bond j is nr_atoms + j, NICS point k is nr_atoms + nr_bonds
// + k, and the surface comes after the NICS points, so no two share a name.
enum { PICK_NOTHING = 0, PICK_ATOM, PICK_BOND, PICK_NICS, PICK_SURFACE };
unsigned pick_name_atom(const velmol::model *m, int atom);
unsigned pick_name_bond(const velmol::model *m, int bond);
unsigned pick_name_nics(const velmol::model *m, int point);
unsigned pick_name_surface(const velmol::model *m);
// Kind of a pick name (PICK_...) with the index inside its kind.
int pick_name_decode(const velmol::model *m, unsigned name, int *index);

// One hit of a selection-buffer pick: its innermost name and depth range.
struct pick_record {
    unsigned name;
    unsigned zmin, zmax;
};
// Picks with a w x h pixel pick matrix at window point (wx, wy) (GL
// convention) through the view's camera and draw_molecule in GL_SELECT;
// writes at most max hits, nearest first, and returns their count (-1 when
// the selection buffer overflowed). The view's GL context must be current.
int pick_molecule(velmol::model_data *view, int fovy, float aspect, double wx, double wy, double w, double h,
                  pick_record *hits, int max);

// ---- picking
// The view volume of GL_SELECT drawing (the pick matrix narrows it to a few
// pixels): a shape wholly outside it makes no hit, so a pick of a large
// molecule sends the GL only the shapes near the pointer. Read from the
// current projection and modelview matrices.
struct select_volume {
    double clip[16];   // projection x modelview, column-major as GL
    double spread[4];  // how far a unit of world length moves each clip coordinate
};
void read_select_volume(select_volume *v);
// 0 when no point within r of centre (world coordinates) lies in the view
// volume; 1 when one may.
int select_volume_may_hit(const select_volume *v, const double centre[3], double r);

// ---- drawing
// mode is GL_RENDER (7168) or GL_SELECT (7170); distance is the camera
// distance; background is the window's clear colour (bond lines and the
// adaptive marks are drawn in its complement). A null model draws nothing.
void draw_molecule(velmol::model *m, int mode, float distance, const float background[3]);
void draw_atoms(velmol::model *m, int mode, const double up[3], const double right[3], const double eye[3],
                int pass);
void draw_bonds(velmol::model *m, int mode, const double up[3], const double right[3], const double eye[3],
                int pass, const float background[3]);
void draw_surface(velmol::model *m, int shown, int draw_mode, int orbitals, velmol::mo_grid *grid,
                  int interpolation, double level, int mapped);
void show_vfreq_arrows(velmol::model *m, const float background[3]);
void draw_dipolem(velmol::model *m);
void draw_long_axis(velmol::model *m);
void draw_axes(velmol::model *m);
void draw_NICS(velmol::model *m, int mode);
// Centre of nuclear charge over the stored positions.
void centre_of_nuclear_charge(const velmol::model *m, double out[3]);

// ---- cylinders (colours r, g, b, a; slices around the axis)
void draw_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4],
                     int slices, float radius);
void draw_sparse_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4],
                            const float c2[4], int slices, float radius);
void draw_2cylinders(const double p1[3], const double p2[3], const float c1[4], const float c2[4], int slices,
                     float radius);
void draw_cylinder(const double p1[3], const double p2[3], const float *colour, int slices, float radius);
void draw_wire_cylinder(const double p1[3], const double p2[3], const float *colour, int slices,
                        float radius);
// A solid sphere of radius r at the current origin with the given slices.
void draw_solid_sphere(double r, int slices);
// An atom's body at the current origin: the sphere of radius r, or for a
// lone pair two spheres of radius 0.18 a quarter bohr above and below it
// along the screen's up.
void draw_atom_body(double r, int lone_pair, const double up[3], int slices);

// ---- the shape batch of GL_RENDER drawing
// Spheres and segmented cylinders wait in the batch and are drawn, in the
// order given, at the next batch_flush; whatever is drawn otherwise (lines,
// text, tori, a state change) must flush first. Between
// retained_frame_begin and retained_frame_end the vertex arrays are kept
// and reused in the next frame for every run of shapes that is unchanged;
// outside, every flush builds afresh. The key names the view (its molecule):
// a few views drawn in turn each keep their own arrays.
void retained_frame_begin(const void *key);
void retained_frame_end();
void batch_flush();
// A sphere of radius r about centre in the given colour.
void batch_sphere(const double centre[3], double r, int slices, const float colour[4]);
// An atom's body: the sphere of radius r, or for a lone pair two spheres of
// radius 0.18 a quarter bohr above and below it along the screen's up.
void batch_atom_body(const double centre[3], double r, int lone_pair, const double up[3], int slices,
                     const float colour[4]);
// The segments of draw_ncylinders, every `every`-th one (1 all, 4 sparse).
void batch_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4],
                      int slices, float radius, int every);
// Runs built for keeping since the program started (rebuilds show here).
size_t retained_runs_built();
// Opaque spheres a few pixels across, wholly in view, are drawn as
// impostors (one point each, shaded as the true sphere by a fragment
// program) where the GL has a shading language; 0 draws every sphere as a
// mesh. Counts the impostors drawn since the program started.
void set_shape_impostors(int on);
size_t impostor_shapes_drawn();

// ---- tori
void draw_torus_between(const double p1[3], const double p2[3], int sides, int rings, double tube,
                        double ring);
void draw_torus_horizontal(const double centre[3], int sides, int rings, const double v[3], double tube,
                           double ring);
void draw_torus_around(const double centre[3], int sides, int rings, const double u[3], const double v[3],
                       double tube, double ring);

}  // namespace velmol

#endif
