// Conservative occlusion on the processor: which opaque shapes of a frame
// certainly lie behind opaque balls drawn before them, so that they need
// not be sent to the GL at all.
//
// The balls are rasterised into a coarse grid of screen cells: each ball
// covers a square inside its outline on the screen, at a depth its front
// surface is certainly in front of there, and a cell keeps the nearest such
// depth of the balls that cover it whole. A shape is hidden where every
// cell its screen bounds reach holds a depth in front of the shape's
// nearest point. "Depth" along a pixel's ray is the distance from the eye
// in a perspective view and the depth along the axis in a parallel one:
// both grow along every ray, as the GL's depth does.
//
// No GL here: the view is the GL's matrices and viewport, handed in.
#ifndef VELMOL_RENDER_OCCLUSION_H
#define VELMOL_RENDER_OCCLUSION_H

#include <cstddef>
#include <vector>

namespace velmol {

// Side of a cell of the grid, in pixels.
const int OCCLUSION_CELL_PIXELS = 2;
// A ball covers the screen square inside the cone (perspective) or cylinder
// (parallel) of rays passing within this fraction of its radius of its
// centre: its front surface there is at least sqrt(1 - f^2) of its radius
// in front of its centre.
const double OCCLUSION_INNER_FRACTION = 0.85;

// The matrices (column-major, as the GL gives them) and viewport (x, y,
// width, height) the shapes are drawn through.
struct occlusion_view {
    double modelview[16] = {0};
    double projection[16] = {0};
    double viewport[4] = {0, 0, 0, 0};
};

class occlusion_grid {
public:
    // Starts an empty grid for the view. False, and nothing ever hidden,
    // where the projection is not a plain perspective (the eye at the
    // origin, x from x and y from y) or a plain parallel one, where the
    // modelview scales unevenly, or where the viewport is empty.
    bool reset(const occlusion_view &v);
    bool active() const { return active_; }
    // The same view as the grid was started for.
    bool same_view(const occlusion_view &v) const;
    // An opaque ball of world radius r that the GL draws whole: every ray
    // through its inner square meets it (for a mesh, r is the radius of the
    // ball the mesh holds inside). False where it covers no cell, or is not
    // wholly inside the depth range (it may be cut there).
    bool add_ball(const double centre[3], double r);
    // True where the capsule (the points within r of the segment a-b, which
    // holds a cylinder of radius r about it and a ball of radius r about a
    // = b) shows at no pixel of the viewport: off it, or behind the depths
    // of every cell its bounds reach by more than the GL's depth can tell
    // apart.
    bool capsule_hidden(const double a[3], const double b[3], double r) const;
    bool ball_hidden(const double centre[3], double r) const { return capsule_hidden(centre, centre, r); }
    // The grid's size and a cell's depth (+infinity where nothing covers it
    // whole), for tests.
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    double cell_depth(int column, int row) const;
    // Cells covered by some ball.
    size_t covered_cells() const { return covered_; }

private:
    void eye_of(const double p[3], double e[3]) const;
    double measure(const double e[3]) const;
    bool window_of(const double e[3], double out[2]) const;
    void ray_of(double x, double y, double origin[3], double dir[3]) const;
    double margin(double depth) const;

    occlusion_view view_;
    bool active_ = false;
    bool perspective_ = false;
    double scale_ = 1.0;  // eye length of a world length
    double near_ = 1.0, far_ = 2.0;
    double least_cos_ = 1.0;  // of a pixel's ray with the axis, over the viewport
    double pixels_ = 0.0;     // pixels per eye length at unit w (the smaller of x and y)
    int columns_ = 0, rows_ = 0;
    size_t covered_ = 0;
    std::vector<float> cells_;
};

// The inscribed radius of the unit sphere's mesh of this many slices: the
// largest ball about its centre that the closed mesh holds inside.
double sphere_mesh_inner_radius(const std::vector<float> &v, const std::vector<unsigned> &idx);

}  // namespace velmol

#endif
