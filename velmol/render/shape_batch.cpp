// The shape batch: recipes, runs kept per view, and their buffer objects.
// Buffer objects (GL 1.5) are called directly: libGL exports them.
#define GL_GLEXT_PROTOTYPES 1
#include "velmol/render/shape_batch.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/geometry.h"
#include "velmol/render/bond_styles.h"
#include "velmol/render/impostor_program.h"
#include "velmol/render/shape_meshes.h"
#include "velmol/render/view_modes.h"

namespace velmol {

// ---------------------------------------------------------------- frame batch

// In GL_RENDER mode the spheres and cylinders of a pass are described by a
// recipe each (everything their vertices are made from) and drawn from
// vertex arrays in world coordinates, a few hundred shapes per call: a
// software GL spends far more on each call than on a small shape. Between
// frames the arrays are kept: a run of shapes whose recipes equal those of
// the same run in the last frame is drawn again as it was built. Nothing
// has to report an edit, an undo, a style or colour change: any of them
// changes a recipe, and only the runs holding changed shapes are built
// again. GL_SELECT still draws shape by shape, each under its pick name.
//
// Opaque shapes of one colour go together, one draw a colour with the
// colour set once instead of four floats a vertex: the depth test makes
// their order free. Translucent shapes keep their place: opaque shapes are
// gathered only between two translucent ones, so that what a translucent
// shape covers or lets through stays as drawn in order.
namespace {

// An impostor keeps the recipe of its mesh.
enum { SHAPE_SPHERE = 1, SHAPE_CYLINDER = 2, SHAPE_SPHERE_IMPOSTOR = 3, SHAPE_SHELL_IMPOSTOR = 4 };
// kind, slices, radius, colour (4), centre or start (3), unit axis (3),
// from and to along the axis
const size_t RECIPE = 15;
const size_t CHUNK_SHAPES = 256;
const size_t MAX_BUFFERED_RUNS = 128;
// Colours gathered between two translucent shapes; a molecule coloured
// atom by atom puts the rest into one group of mixed colours.
const size_t MAX_COLOUR_GROUPS = 24;

// Shapes waiting for the flush, of one colour (opaque) or translucent ones
// in their order (mixed colours).
struct shape_group {
    bool translucent = false;
    bool mixed = false;  // opaque shapes of the colours past MAX_COLOUR_GROUPS
    double colour[4] = {0, 0, 0, 0};
    std::vector<double> recipes;
};

struct shape_chunk {
    std::vector<double> recipes;
    // Client arrays: a run built for one use, or a kept run (drawn from
    // them where it has no buffer objects; kept beside those, so that a
    // view can move back to them without building anything).
    std::vector<float> v, n, c;  // c empty: the run's one colour below
    std::vector<unsigned> idx;
    // impostors, one point each: centre, radius, inner radius, colour (the
    // opaque spheres of an opaque run, the shells of a translucent one)
    std::vector<float> spheres;
    bool translucent = false;
    bool one_colour = false;  // every shape in `colour`, no colour array
    float colour[4] = {0, 0, 0, 0};
    // A kept run in buffer objects of its view's context: a software GL
    // otherwise copies every client array into fresh memory at every draw,
    // tens of megabytes a frame for a large molecule.
    GLuint buffer = 0, elements = 0;
    size_t vertices = 0, indices = 0;
    size_t buffer_bytes = 0, element_bytes = 0;  // their storage
};

const size_t SPHERE_FLOATS = IMPOSTOR_FLOATS;

// The runs one view drew in its last frame, in drawing order, with the GL
// context they were drawn in (buffer objects belong to a context).
struct kept_frame {
    const void *key = nullptr;
    const void *context = nullptr;
    bool can_buffer = false;  // its context has buffer objects
    bool buffers = false;     // the runs live in buffer objects
    GLuint tag = 0;           // a buffer holding `serial`, see frame_still_ours
    unsigned long long serial = 0;
    std::vector<shape_chunk> runs;
    unsigned long used = 0;  // frame count at its last use
};

// What a shape's size on the screen is found from: the camera's depth row
// of the modelview matrix, and pixels per unit of size at unit clip w.
struct screen_scale {
    double depth_row[4] = {0, 0, 0, 0};
    double w_of_depth[2] = {0, 1};  // clip w = a (eye z) + b
    double pixels = 0.0;            // 0: unknown, no limit
    // for shapes drawn as impostors (see there): the matrices, the
    // viewport and the larger of the two pixel scales
    double modelview[16] = {0}, projection[16] = {0};
    double viewport[4] = {0, 0, 0, 0};
    double sprite_pixels = 0.0;
    double eye_scale = 1.0;      // eye length of a unit of world length
    bool sprites = false;        // impostors may be drawn in this context now
    bool shell_sprites = false;  // and the shells' program built too
    double largest = 0.0;        // the largest point size the context draws, in pixels
    double shell_hold = 0.0;     // part of a shell impostor's radius that hides (batch_shell)
};

struct shape_batch {
    // the shapes since the last flush: groups[0 .. used - 1] in drawing
    // order, those from `open` on opaque and gathering their colours
    std::vector<shape_group> groups;
    size_t used = 0, open = 0, last = 0;  // last: the group of the previous shape
    size_t shapes = 0;
    screen_scale scale;           // of the shapes pending (the matrices stay until the flush)
    kept_frame views[4];          // a few views drawn in turn keep their own runs
    kept_frame *frame = nullptr;  // inside retained_frame_begin/end
    size_t next = 0;              // the next run of this frame
    unsigned long frames = 0;
    shape_chunk scratch;          // a run built for one use
    size_t built = 0;             // runs built for keeping, ever
    bool impostor_state = false;  // the programs' uniforms are set for this flush
};

shape_batch &batch()
{
    static shape_batch b;
    return b;
}

// The matrices and viewport now: the shapes pending are drawn through them.
void read_screen_scale(screen_scale &s)
{
    GLfloat mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    s.depth_row[0] = mv[2], s.depth_row[1] = mv[6], s.depth_row[2] = mv[10], s.depth_row[3] = mv[14];
    s.w_of_depth[0] = pr[11], s.w_of_depth[1] = pr[15];
    // a projection that mixes x or y into w (none of this program's) gets no limit
    s.pixels = pr[3] == 0.0f && pr[7] == 0.0f && vp[3] > 0 ? 0.5 * vp[3] * std::fabs(pr[5]) : 0.0;
    for (int i = 0; i < 16; i++) s.modelview[i] = mv[i], s.projection[i] = pr[i];
    for (int i = 0; i < 4; i++) s.viewport[i] = vp[i];
    s.sprite_pixels = 0.5 * std::max(vp[2] * std::fabs(pr[0]), vp[3] * std::fabs(pr[5]));
    s.eye_scale = std::sqrt(mv[0] * mv[0] + mv[1] * mv[1] + mv[2] * mv[2]);
    // an impostor's disc is scaled in x from x alone and in y from y
    // alone, as every projection of this program does
    const bool plain = s.pixels > 0.0 && vp[2] > 0 && pr[1] == 0.0f && pr[4] == 0.0f && pr[0] != 0.0f;
    const impostor_programs *ip = plain && impostor_lighting() ? impostors_here() : nullptr;
    s.sprites = ip != nullptr;
    s.shell_sprites = ip && ip->shell.program;
    s.largest = ip ? ip->largest : 0.0;
    // A shell impostor's centre lies in the viewport (its square does), so
    // no farther off the axis than the viewport's corners, and its outline
    // is seen at most SHELL_RADIUS_PIXELS about it: one hold for the frame.
    // None in a parallel projection.
    s.shell_hold = 0.0;
    if (s.shell_sprites && pr[15] == 0.0f && pr[11] == -1.0f && s.sprite_pixels > 0.0) {
        const double x = (1.0 + std::fabs(pr[8])) / std::fabs(pr[0]),
                     y = (1.0 + std::fabs(pr[9])) / std::fabs(pr[5]);
        s.shell_hold = shell_impostor_hold(std::sqrt(x * x + y * y), SHELL_RADIUS_PIXELS / s.sprite_pixels);
    }
}

// Slices of a shape of radius r whose nearest point is p: no more than its
// size on the screen needs.
int screen_slices(int slices, double r, const double p[3])
{
    const screen_scale &s = batch().scale;
    // the fewest slices already (every shape of a large molecule seen whole)
    if (slices <= 3 || s.pixels <= 0.0) return slices;
    const double z = s.depth_row[0] * p[0] + s.depth_row[1] * p[1] + s.depth_row[2] * p[2] + s.depth_row[3];
    const double w = s.w_of_depth[0] * z + s.w_of_depth[1];
    if (!(w > 1e-9)) return slices;  // at or behind the eye
    return std::min(slices, slices_for_pixels(r * s.pixels / w));
}

// Eye point of world point p, and the screen bound in pixels of a sphere
// of world radius r there: the same bound the impostor programs take.
// False where the sphere does not lie wholly inside the depth range.
bool impostor_eye(const screen_scale &s, const double p[3], double r, double e[3], double *w, double *bound,
                  double most = IMPOSTOR_RADIUS_PIXELS)
{
    const double *m = s.modelview, *pr = s.projection;
    for (int i = 0; i < 3; i++) e[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
    const double re = r * s.eye_scale;
    for (double z : {e[2] - re, e[2] + re}) {
        const double cz = pr[2] * e[0] + pr[6] * e[1] + pr[10] * z + pr[14];
        const double cw = pr[3] * e[0] + pr[7] * e[1] + pr[11] * z + pr[15];
        if (!(cw > 1e-9) || !(std::fabs(cz) < cw)) return false;
    }
    *w = pr[3] * e[0] + pr[7] * e[1] + pr[11] * e[2] + pr[15];
    const double stretch = pr[15] == 0.0 ? std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) / -e[2] : 1.0;
    *bound = 1.1 * re * s.sprite_pixels / *w * stretch;
    // the radius alone, unstretched, is what keeps a large shape a mesh
    return re * s.sprite_pixels / *w <= most;
}

// Window position of eye point e at clip w.
void impostor_window(const screen_scale &s, const double e[3], double w, double out[2])
{
    const double *pr = s.projection;
    for (int i = 0; i < 2; i++) {
        const double c = pr[i] * e[0] + pr[4 + i] * e[1] + pr[8 + i] * e[2] + pr[12 + i];
        out[i] = s.viewport[i] + 0.5 * (c / w + 1.0) * s.viewport[2 + i];
    }
}

// True where the point square of side `size` about window point c lies
// inside the viewport, with two pixels to spare for rounding.
bool impostor_square_fits(const screen_scale &s, const double c[2], double size)
{
    if (!(size <= s.largest - 2.0)) return false;
    const double h = 0.5 * size + 2.0;
    return c[0] - h >= s.viewport[0] && c[0] + h <= s.viewport[0] + s.viewport[2] &&
           c[1] - h >= s.viewport[1] && c[1] + h <= s.viewport[1] + s.viewport[3];
}

bool sphere_as_impostor(double r, const double p[3], const float colour[4])
{
    const screen_scale &s = batch().scale;
    if (!s.sprites || colour[3] < 1.0f) return false;
    double e[3], w, bound, c[2];
    if (!impostor_eye(s, p, r, e, &w, &bound)) return false;
    impostor_window(s, e, w, c);
    return impostor_square_fits(s, c, 2.0 * bound + 2.0);
}

// The same for a translucent shell, which may be larger on the screen.
bool shell_as_impostor(double r, const double p[3])
{
    const screen_scale &s = batch().scale;
    if (!s.shell_sprites) return false;
    double e[3], w, bound, c[2];
    if (!impostor_eye(s, p, r, e, &w, &bound, SHELL_RADIUS_PIXELS)) return false;
    impostor_window(s, e, w, c);
    return impostor_square_fits(s, c, 2.0 * bound + 2.0);
}

// Starts the batch's scale from the current matrices at the first shape
// after a flush.
void note_screen_scale()
{
    shape_batch &b = batch();
    if (b.shapes == 0) read_screen_scale(b.scale);
}

// The group a new shape of this colour goes to.
std::vector<double> &group_for(const double colour[4])
{
    shape_batch &b = batch();
    auto take = [&b](bool translucent, const double *c, bool mixed = false) -> std::vector<double> & {
        if (b.used == b.groups.size()) b.groups.emplace_back();
        shape_group &g = b.groups[b.used];
        g.translucent = translucent;
        g.mixed = mixed;
        std::memcpy(g.colour, c, sizeof g.colour);
        g.recipes.clear();
        b.last = b.used++;
        return g.recipes;
    };
    if (colour[3] < 1.0) {
        if (b.used > 0 && b.groups[b.used - 1].translucent) return b.groups[b.last = b.used - 1].recipes;
        std::vector<double> &r = take(true, colour);
        b.open = b.used;
        return r;
    }
    auto same = [colour](const shape_group &g) {
        return std::memcmp(g.colour, colour, sizeof g.colour) == 0;
    };
    if (b.last >= b.open && b.last < b.used && same(b.groups[b.last])) return b.groups[b.last].recipes;
    for (size_t i = b.open; i < b.used; i++)
        if (!b.groups[i].mixed && same(b.groups[i])) return b.groups[b.last = i].recipes;
    if (b.used - b.open < MAX_COLOUR_GROUPS) return take(false, colour);
    for (size_t i = b.open; i < b.used; i++)
        if (b.groups[i].mixed) return b.groups[b.last = i].recipes;
    return take(false, colour, true);
}

void put_recipe(int kind, int slices, double r, const float colour[4], const double p[3], const double u[3],
                double z0, double z1)
{
    const double c[4] = {colour[0], colour[1], colour[2], colour[3]};
    std::vector<double> &q = group_for(c);
    q.insert(q.end(), {(double)kind, (double)slices, r, c[0], c[1], c[2], c[3], p[0], p[1], p[2], u[0], u[1],
                       u[2], z0, z1});
    batch().shapes++;
}

void build_sphere(shape_chunk &k, const double *q)
{
    const shape_mesh &m = sphere_mesh((int)q[1]);
    size_t nv = m.v.size() / 3;
    unsigned base = (unsigned)(k.v.size() / 3);
    size_t v0 = k.v.size(), c0 = k.c.size(), i0 = k.idx.size();
    const bool coloured = !k.one_colour;
    k.v.resize(v0 + 3 * nv);
    if (coloured) k.c.resize(c0 + 4 * nv);
    k.idx.resize(i0 + m.idx.size());
    k.n.insert(k.n.end(), m.n.begin(), m.n.end());  // a unit sphere's normals are its points
    float *pv = &k.v[v0], *pc = coloured ? &k.c[c0] : nullptr;
    const float cx = (float)q[7], cy = (float)q[8], cz = (float)q[9], rf = (float)q[2];
    const float colour[4] = {(float)q[3], (float)q[4], (float)q[5], (float)q[6]};
    for (size_t i = 0; i < nv; i++) {
        const float *u = &m.v[3 * i];
        pv[3 * i] = cx + rf * u[0];
        pv[3 * i + 1] = cy + rf * u[1];
        pv[3 * i + 2] = cz + rf * u[2];
        if (coloured)
            for (int t = 0; t < 4; t++) pc[4 * i + t] = colour[t];
    }
    unsigned *pi = &k.idx[i0];
    for (size_t t = 0; t < m.idx.size(); t++) pi[t] = base + m.idx[t];
}

// cos and sin of 2 pi j / slices, j = 0 .. slices - 1, made once per count
// (a frame rebuilding its runs would otherwise take them for every shape).
const double *unit_circle(int slices)
{
    static std::vector<double> table[201];
    std::vector<double> &t = table[slices];
    if (t.empty())
        for (int j = 0; j < slices; j++) {
            double ph = 2.0 * M_PI * j / slices;
            t.push_back(std::cos(ph));
            t.push_back(std::sin(ph));
        }
    return t.data();
}

// Side of a cylinder of radius r along the unit axis d from a + z0 d to
// a + z1 d.
void build_cylinder(shape_chunk &k, const double *q)
{
    const int slices = clamp_tess((int)q[1]);
    const double r = q[2], *a = q + 7, *d = q + 10, z0 = q[13], z1 = q[14];
    const float colour[4] = {(float)q[3], (float)q[4], (float)q[5], (float)q[6]};
    double e1[3], e2[3];
    get_perpendicular(d, e1);
    normalize_v(e1);
    cross(d, e1, e2);
    normalize_v(e2);
    const double *circle = unit_circle(slices);
    unsigned base = (unsigned)(k.v.size() / 3);
    for (int j = 0; j < slices; j++) {
        const double cs = circle[2 * j], sn = circle[2 * j + 1];
        double nx = cs * e1[0] + sn * e2[0], ny = cs * e1[1] + sn * e2[1], nz = cs * e1[2] + sn * e2[2];
        for (double z : {z0, z1}) {
            k.v.insert(k.v.end(), {(float)(a[0] + r * nx + z * d[0]), (float)(a[1] + r * ny + z * d[1]),
                                   (float)(a[2] + r * nz + z * d[2])});
            k.n.insert(k.n.end(), {(float)nx, (float)ny, (float)nz});
            if (!k.one_colour) k.c.insert(k.c.end(), {colour[0], colour[1], colour[2], colour[3]});
        }
    }
    for (int j = 0; j < slices; j++) {
        unsigned s = base + 2 * j, t = base + 2 * ((j + 1) % slices);
        k.idx.insert(k.idx.end(), {s, t, s + 1, s + 1, t, t + 1});
    }
}

void build_chunk(shape_chunk &k, const double *recipes, size_t shapes, bool one_colour)
{
    k.recipes.assign(recipes, recipes + shapes * RECIPE);
    k.v.clear();
    k.n.clear();
    k.c.clear();
    k.idx.clear();
    k.spheres.clear();
    k.translucent = false;
    k.one_colour = one_colour && shapes > 0;
    for (int t = 0; t < 4; t++) k.colour[t] = k.one_colour ? (float)recipes[3 + t] : 0.0f;
    for (size_t s = 0; s < shapes; s++) {
        const double *q = recipes + s * RECIPE;
        if (q[6] < 1.0) k.translucent = true;
        if (q[0] == SHAPE_SPHERE)
            build_sphere(k, q);
        else if (q[0] == SHAPE_CYLINDER)
            build_cylinder(k, q);
        else
            k.spheres.insert(k.spheres.end(),
                             {(float)q[7], (float)q[8], (float)q[9], (float)q[2], (float)q[13], (float)q[3],
                              (float)q[4], (float)q[5], (float)q[6]});
    }
}

// Puts the arrays of the kept run k into its buffer objects (made on first
// use). Storage that holds the new arrays is written over: fresh storage
// for every rebuild (and a turning view rebuilds runs all the time, as its
// shapes' distances cross a level of detail) would make the GL allocate and
// fault in megabytes a frame. The run was not drawn yet in this frame, so
// nothing waits for it.
void upload_chunk(shape_chunk &k)
{
    if (!k.buffer) glGenBuffers(1, &k.buffer);
    if (!k.elements) glGenBuffers(1, &k.elements);
    k.vertices = k.v.size() / 3;
    k.indices = k.idx.size();
    const size_t fv = k.v.size() * sizeof(float), fc = k.c.size() * sizeof(float);
    const size_t fs = k.spheres.size() * sizeof(float);
    const size_t bytes = 2 * fv + fc + fs, element_bytes = k.idx.size() * sizeof(unsigned);
    glBindBuffer(GL_ARRAY_BUFFER, k.buffer);
    if (bytes > k.buffer_bytes) {
        k.buffer_bytes = bytes + bytes / 4;  // room for a few more slices next time
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)k.buffer_bytes, nullptr, GL_STATIC_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)fv, k.v.data());
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)fv, (GLsizeiptr)fv, k.n.data());
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(2 * fv), (GLsizeiptr)fc, k.c.data());
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)(2 * fv + fc), (GLsizeiptr)fs, k.spheres.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, k.elements);
    if (element_bytes > k.element_bytes) {
        k.element_bytes = element_bytes + element_bytes / 4;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)k.element_bytes, nullptr, GL_STATIC_DRAW);
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, (GLsizeiptr)element_bytes, k.idx.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The impostors of run k; `at` is where they start in its buffer.
void draw_impostors(const shape_chunk &k, size_t at)
{
    const impostor_programs *ip = impostors_here();
    if (!ip) return;  // not drawn here: its runs had been built in another context
    shape_batch &b = batch();
    if (!b.impostor_state) {
        set_impostor_uniforms(*ip, b.scale.viewport, b.scale.projection);
        b.impostor_state = true;
    }
    const bool buffered = k.buffer != 0;
    if (buffered) glBindBuffer(GL_ARRAY_BUFFER, k.buffer);
    const char *base =
        buffered ? reinterpret_cast<const char *>(at) : reinterpret_cast<const char *>(k.spheres.data());
    draw_impostor_points(*ip, base, k.spheres.size() / SPHERE_FLOATS, k.translucent);
    if (buffered) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void draw_chunk(const shape_chunk &k)
{
    const bool buffered = k.buffer != 0;
    const size_t vertices = buffered ? k.vertices : k.v.size() / 3;
    const size_t indices = buffered ? k.indices : k.idx.size();
    if (!k.spheres.empty()) draw_impostors(k, (2 * k.v.size() + k.c.size()) * sizeof(float));
    if (indices == 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    if (k.one_colour)
        glColor4fv(k.colour);
    else
        glEnableClientState(GL_COLOR_ARRAY);
    const void *elements = k.idx.data();
    if (buffered) {
        const size_t fv = vertices * 3 * sizeof(float);
        glBindBuffer(GL_ARRAY_BUFFER, k.buffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, k.elements);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glNormalPointer(GL_FLOAT, 0, reinterpret_cast<const void *>(fv));
        if (!k.one_colour) glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void *>(2 * fv));
        elements = nullptr;
    } else {
        glVertexPointer(3, GL_FLOAT, 0, k.v.data());
        glNormalPointer(GL_FLOAT, 0, k.n.data());
        if (!k.one_colour) glColorPointer(4, GL_FLOAT, 0, k.c.data());
    }
    // Closed opaque shapes show only their outsides: culling the far halves
    // saves a software GL half its triangles. Anything translucent keeps
    // its back faces, which show through.
    GLboolean culled = glIsEnabled(GL_CULL_FACE);
    if (!k.translucent) {
        glCullFace(GL_BACK);
        glEnable(GL_CULL_FACE);
    }
    // the range spares the GL a scan of the indices for it
    glDrawRangeElements(GL_TRIANGLES, 0, (GLuint)(vertices - 1), (GLsizei)indices, GL_UNSIGNED_INT, elements);
    if (!k.translucent && !culled) glDisable(GL_CULL_FACE);
    if (buffered) {
        // whatever draws next from client arrays must not read these
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (!k.one_colour) glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// 1 where the current context has buffer objects (GL 1.5; an indirect GLX
// context may stop at 1.4).
bool context_has_buffers()
{
    const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (!v || std::sscanf(v, "%d.%d", &major, &minor) != 2) return false;
    return major > 1 || (major == 1 && minor >= 5);
}

// Forgets the runs of a view from `from` on; their buffer objects are
// deleted when their context is current (another context's names would
// name other buffers there: those stay until their context goes).
void drop_runs(kept_frame &f, size_t from)
{
    if (from >= f.runs.size()) return;
    if (f.can_buffer && f.context == glXGetCurrentContext())
        for (size_t i = from; i < f.runs.size(); i++) {
            GLuint names[2] = {f.runs[i].buffer, f.runs[i].elements};
            glDeleteBuffers(2, names);
        }
    f.runs.resize(from);
}

// Moves the runs of a view back to their client arrays (kept beside the
// buffers), deleting the buffers: the view's context is current.
void unbuffer_runs(kept_frame &f)
{
    for (shape_chunk &k : f.runs) {
        GLuint names[2] = {k.buffer, k.elements};
        glDeleteBuffers(2, names);
        k.buffer = k.elements = 0;
        k.buffer_bytes = k.element_bytes = 0;
    }
}

void drop_view(kept_frame &f)
{
    drop_runs(f, 0);
    if (f.tag && f.can_buffer && f.context == glXGetCurrentContext()) glDeleteBuffers(1, &f.tag);
    f = kept_frame{};
}

// A context can end and a new one start at the same address, with buffer
// names counted from 1 again: a kept view is trusted only while its tag
// buffer there still holds its serial.
bool frame_still_ours(const kept_frame &f)
{
    if (!f.can_buffer) return true;
    if (!f.tag || !glIsBuffer(f.tag)) return false;
    GLint size = 0;
    unsigned long long held = 0;
    glBindBuffer(GL_ARRAY_BUFFER, f.tag);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    if (size == (GLint)sizeof held) glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof held, &held);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size == (GLint)sizeof held && held == f.serial;
}

void start_view(kept_frame &f, const void *key, const void *context)
{
    static unsigned long long serials = 0;
    f = kept_frame{};
    f.key = key;
    f.context = context;
    f.can_buffer = context && context_has_buffers();
    f.buffers = f.can_buffer;
    if (!f.can_buffer) return;
    f.serial = ++serials;
    glGenBuffers(1, &f.tag);
    glBindBuffer(GL_ARRAY_BUFFER, f.tag);
    glBufferData(GL_ARRAY_BUFFER, sizeof f.serial, &f.serial, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// True where the recipes of `count` shapes differ from the kept ones in
// their slices alone, by one at most. A translucent run (the selection's
// shells and sleeves) is drawn again as it was built while its shapes'
// sizes on the screen wander about a level of detail as the view turns;
// it is built again once a shape's count is two or more away from its own.
bool near_in_detail(const double *kept, const double *now, size_t count)
{
    for (size_t s = 0; s < count; s++, kept += RECIPE, now += RECIPE) {
        if (std::fabs(kept[1] - now[1]) > 1.0) return false;
        if (kept[0] != now[0] || !std::equal(kept + 2, kept + RECIPE, now + 2)) return false;
    }
    return true;
}

}  // namespace

void retained_frame_begin(const void *key)
{
    shape_batch &b = batch();
    b.used = b.open = b.last = 0;
    b.shapes = 0;
    b.next = 0;
    b.frames++;
    const void *context = glXGetCurrentContext();
    kept_frame *f = nullptr;
    for (kept_frame &v : b.views)
        if (v.key == key && v.context == context) f = &v;
    if (f && !frame_still_ours(*f)) {
        // its context is gone: nothing of it can be deleted or drawn
        f->runs.clear();
        start_view(*f, key, context);
    }
    if (!f) {
        // the view drawn longest ago gives up its place
        f = &b.views[0];
        for (kept_frame &v : b.views)
            if (v.used < f->used) f = &v;
        drop_view(*f);
        start_view(*f, key, context);
    }
    // Mesa's software GL pays for every buffer object a frame draws from
    // more than in proportion to their count: past a few hundred runs the
    // client arrays cost less (measured at 20,000 atoms: 530 runs). The
    // choice follows the run count of the last frame; a change builds the
    // runs again once in the other form.
    const bool buffered = f->can_buffer && f->runs.size() <= MAX_BUFFERED_RUNS;
    if (buffered != f->buffers) {
        if (!buffered) unbuffer_runs(*f);
        f->buffers = buffered;  // buffers are filled as the runs are drawn
    }
    f->used = b.frames;
    b.frame = f;
}

void retained_frame_end()
{
    shape_batch &b = batch();
    batch_flush();
    // runs past the end of this frame belong to nothing drawn now
    if (b.frame) drop_runs(*b.frame, b.next);
    b.frame = nullptr;
}

size_t retained_runs_built()
{
    return batch().built;
}

void batch_flush()
{
    shape_batch &b = batch();
    if (b.used == 0) return;
    // Runs stay small even where there are hundreds of them: a turning view
    // builds again the runs whose shapes cross a level of detail, and larger
    // runs made the real viewer's 20,000-atom frame slower.
    const size_t chunk = CHUNK_SHAPES;
    // the one-colour runs set the colour: what was current stays so after
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    b.impostor_state = false;
    for (size_t g = 0; g < b.used; g++) {
        const shape_group &group = b.groups[g];
        const size_t shapes = group.recipes.size() / RECIPE;
        for (size_t s = 0; s < shapes; s += chunk) {
            const size_t count = std::min(chunk, shapes - s);
            const double *q = group.recipes.data() + s * RECIPE;
            // translucent shapes in their order, often all of one colour
            // (the selection's marks): such a run needs no colour array
            bool one_colour = !group.mixed;
            for (size_t t = 1; group.translucent && one_colour && t < count; t++)
                one_colour = std::equal(q + 3, q + 7, q + t * RECIPE + 3);
            if (!b.frame) {
                build_chunk(b.scratch, q, count, one_colour);
                draw_chunk(b.scratch);
                continue;
            }
            std::vector<shape_chunk> &runs = b.frame->runs;
            if (b.next >= runs.size()) runs.emplace_back();
            shape_chunk &k = runs[b.next++];
            const bool same = k.recipes.size() == count * RECIPE && k.one_colour == one_colour &&
                              (std::memcmp(k.recipes.data(), q, count * RECIPE * sizeof(double)) == 0 ||
                               (group.translucent && near_in_detail(k.recipes.data(), q, count)));
            if (!same) {
                build_chunk(k, q, count, one_colour);
                if (b.frame->buffers) upload_chunk(k);
                b.built++;
            } else if (b.frame->buffers && !k.buffer) {
                upload_chunk(k);
            }
            draw_chunk(k);
        }
    }
    glColor4fv(current);
    b.used = b.open = b.last = 0;
    b.shapes = 0;
}

void batch_sphere(const double centre[3], double r, int slices, const float colour[4])
{
    const double none[3] = {0.0, 0.0, 0.0};
    note_screen_scale();
    if (sphere_as_impostor(r, centre, colour))
        put_recipe(SHAPE_SPHERE_IMPOSTOR, 0, r, colour, centre, none, 0.0, 0.0);
    else
        put_recipe(SHAPE_SPHERE, screen_slices(clamp_tess(slices), r, centre), r, colour, centre, none, 0.0,
                   0.0);
}

// What a shell's hold (batch_shell) keeps back for the float vertices, the
// programs' float arithmetic and the depth buffer's steps.
const double SHELL_HOLD_MARGIN = 0.98;

double batch_shell(const double centre[3], double r, double body, int slices, const float colour[4])
{
    const double none[3] = {0.0, 0.0, 0.0};
    note_screen_scale();
    if (colour[3] >= 1.0f) {
        batch_sphere(centre, r, slices, colour);
        return 0.0;
    }
    const screen_scale &s = batch().scale;
    if (shell_as_impostor(r, centre)) {
        put_recipe(SHAPE_SHELL_IMPOSTOR, 0, r, colour, centre, none, body, 0.0);
        return SHELL_HOLD_MARGIN * s.shell_hold * r;
    }
    // as batch_sphere draws a translucent sphere (never an impostor)
    const int n = screen_slices(clamp_tess(slices), r, centre);
    put_recipe(SHAPE_SPHERE, n, r, colour, centre, none, 0.0, 0.0);
    // a translucent run is drawn again as built while its slices are one off
    // (near_in_detail): the ball the coarsest of those meshes holds
    double inner = 1.0;
    for (int q : {n - 1, n, n + 1}) inner = std::min(inner, sphere_mesh(q).inner);
    return SHELL_HOLD_MARGIN * r * inner;
}

void batch_cylinder_part(const double p1[3], const double p2[3], double from, double to,
                         const float colour[4], int slices, float radius)
{
    if (radius == 0.0f) return;
    double d[3];
    get_vector(p1, p2, d);
    const double len = magnitude(d);
    if (!(len > 0.0)) return;
    from = std::max(from, 0.0);
    to = std::min(to, len);
    if (!(to > from)) return;
    // the frame and slices of batch_ncylinders' one segment
    const bool from_p2 = cylinder_starts_at_p2(p1, p2) != 0;
    const double *start = from_p2 ? p2 : p1;
    double u[3] = {d[0] / len, d[1] / len, d[2] / len};
    if (from_p2)
        for (double &x : u) x = -x;
    note_screen_scale();
    slices = std::max(screen_slices(clamp_tess(slices), radius, p1),
                      screen_slices(clamp_tess(slices), radius, p2));
    put_recipe(SHAPE_CYLINDER, slices, radius, colour, start, u, from_p2 ? len - to : from,
               from_p2 ? len - from : to);
}

void batch_atom_body(const double centre[3], double r, int lone_pair, const double up[3], int slices,
                     const float colour[4])
{
    if (!lone_pair) {
        batch_sphere(centre, r, slices, colour);
        return;
    }
    double a[3], b[3];
    for (int k = 0; k < 3; k++) {
        a[k] = centre[k] + 0.25 * up[k];
        b[k] = centre[k] - 0.25 * up[k];
    }
    batch_sphere(a, 0.18, slices, colour);
    batch_sphere(b, 0.18, slices, colour);
}

void batch_ncylinders(const double p1[3], const double p2[3], int n, const float c1[4], const float c2[4],
                      int slices, float radius, int every)
{
    if (radius == 0.0f || n <= 0) return;
    double d[3];
    get_vector(p1, p2, d);
    double len = magnitude(d);
    if (!(len > 0.0)) return;
    bool from_p2 = cylinder_starts_at_p2(p1, p2) != 0;
    const double *start = from_p2 ? p2 : p1;
    double u[3] = {d[0] / len, d[1] / len, d[2] / len};
    if (from_p2)
        for (double &x : u) x = -x;
    double seg = len / n;
    note_screen_scale();
    // one count for the whole bond, from its nearer end
    slices = std::max(screen_slices(clamp_tess(slices), radius, p1),
                      screen_slices(clamp_tess(slices), radius, p2));
    for (int i = 0; i < n;) {
        if (i % every) {
            i++;
            continue;
        }
        float c[4];
        ncylinder_segment_colour(i, n, c1, c2, from_p2, c);
        // Neighbouring segments of one colour (a bond between two atoms of
        // one element) are one cylinder: the same surface and shading from
        // half the vertices, which a software GL pays for one by one.
        int j = i + 1;
        for (float cj[4]; every == 1 && j < n; j++) {
            ncylinder_segment_colour(j, n, c1, c2, from_p2, cj);
            if (std::memcmp(cj, c, sizeof c) != 0) break;
        }
        put_recipe(SHAPE_CYLINDER, slices, radius, c, start, u, i * seg, j * seg);
        i = j;
    }
}

}  // namespace velmol
