// Small spheres drawn as impostors, one point each, by programs of the GL's
// shading language.
//
// A sphere only a few pixels across costs a software GL far more in
// vertices and triangles (whose stage runs on one thread) than in pixels
// (which its rasteriser threads share). Such a sphere is sent as one point
// covering its square on the screen, and a fragment program finds the
// sphere's outline, its depth (so that spheres cut each other where they
// meet) and its normal at each pixel, lit as the fixed-function GL lights a
// vertex, from the GL's own light, material and fog state. Only opaque
// spheres that lie wholly inside the viewport and the depth range are sent
// so (a point whose centre leaves the view vanishes whole); the rest, and
// every sphere where the GL has no shading language, are drawn as meshes.
// Cylinders stay meshes: a thin bond fills a small part of any point's
// square, and the rasteriser shading the rest cost more than the mesh's
// vertices.
#ifndef VELMOL_RENDER_IMPOSTOR_PROGRAM_H
#define VELMOL_RENDER_IMPOSTOR_PROGRAM_H

#include <GL/gl.h>

#include <cstddef>

namespace velmol {

// Largest screen radius, in pixels, of a sphere drawn as an impostor:
// larger ones keep their meshes and look, and cost the rasteriser less so.
const double IMPOSTOR_RADIUS_PIXELS = 8.0;
// Floats of one impostor in its array: centre (3), radius, inner radius
// (a shell's body, 0 for a sphere), colour (4).
const size_t IMPOSTOR_FLOATS = 9;
// Largest screen radius, in pixels, of a translucent shell drawn as an
// impostor: its mesh shows both faces, which cost a software GL twice the
// triangles of an opaque body, so the point pays far beyond a body's bound.
const double SHELL_RADIUS_PIXELS = 24.0;

struct impostor_program {
    GLuint program = 0;
    GLint viewport = -1, scale = -1, material = -1, tracks = -1;
    GLint light_ambient = -1, light_diffuse = -1, light_specular = -1, light_dir = -1, light_half = -1;
    GLint shininess = -1, lit = -1, fog_mode = -1;
};

// The programs of one GL context (programs belong to a context; its entry
// in context_objects.h holds them).
struct impostor_programs {
    bool tried = false;
    impostor_program sphere;
    impostor_program shell;  // 0 where it did not build: shells stay meshes
    double largest = 0.0;
};

// A program of a vertex and a fragment stage, each compiled from its texts
// in turn; 0, with nothing kept, where either does not compile or they do
// not link.
GLuint link_shader_program(const char *const *vertex, int nvertex, const char *const *fragment,
                           int nfragment);

// The impostor programs of the current context, made at its first use;
// null where it has no shading language (GL before 2.0, an indirect
// context) or they do not build, or impostors are switched off. (Defined
// with the table of what is kept per context, context_objects.cpp.)
const impostor_programs *impostors_here();
// The programs p of the current context, built at the first call for p;
// null as for impostors_here.
const impostor_programs *impostor_programs_ready(impostor_programs *p);
// The impostor programs light as the fixed-function GL does with one
// directional light, light 0 (as this program sets it up): any other
// lighting keeps the meshes.
bool impostor_lighting();
// Sets the programs' uniforms from the GL state now: the camera of the
// viewport and projection (column-major, as GL) the impostors are drawn
// through, light 0, the material and the fog.
void set_impostor_uniforms(const impostor_programs &ip, const double viewport[4],
                           const double projection[16]);
// Draws count impostors from the array at base, IMPOSTOR_FLOATS floats each
// (an offset into the array buffer bound, or client memory): opaque spheres,
// or translucent shells about a body (`shells`).
//
// A shell is drawn as its mesh would be with both faces in view: where its
// body lies behind, its near face alone over the body; elsewhere its far
// face and its near face over that, in one fragment (the colour and alpha
// the two blends give). Each lit as the fixed-function GL lights a face
// with its outward normal. The fragments lie at the shell's nearest depth,
// so that the GL's depth test goes before the program: a shell behind
// nearer bodies costs no shading, and whatever lies within the shell and
// is drawn after it stays hidden by it, as behind its mesh's near face.
void draw_impostor_points(const impostor_programs &ip, const char *base, size_t count, bool shells = false);

// The part of a shell impostor's radius r, under a perspective, within
// which every point about its centre lies, seen from the eye, inside the
// shell's disc (the circle of radius r / w about the centre's window point)
// and behind the depth the shell writes there (that of its point
// centre - r e / |e|, e the centre's eye point): whatever is drawn after
// the shell within that ball is hidden by it. For a centre seen at most
// atan(tan_off_axis) off the axis, whose sphere's outline is seen at most
// asin(sin_outline) about it (r / |e|): cos(a + b) of those two angles,
// 0 where they reach a right angle. The same for every shell of a frame:
// what is drawn is kept as the view turns.
double shell_impostor_hold(double tan_off_axis, double sin_outline);

// Opaque spheres a few pixels across, wholly in view, are drawn as
// impostors (one point each, shaded as the true sphere by a fragment
// program) where the GL has a shading language; 0 draws every sphere as a
// mesh. Counts the impostors drawn since the program started.
void set_shape_impostors(int on);
size_t impostor_shapes_drawn();

}  // namespace velmol

#endif
