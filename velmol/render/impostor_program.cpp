// The impostor programs: their text, their building in each GL context and
// the state they are drawn with.
// Shader objects (GL 2.0) are called directly: libGL exports them.
#define GL_GLEXT_PROTOTYPES 1
#include "velmol/render/impostor_program.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/geometry.h"

namespace velmol {

namespace {

GLuint compile_stage(GLenum stage, const char *const *parts, int count)
{
    GLuint s = glCreateShader(stage);
    glShaderSource(s, count, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

GLuint link_shader_program(const char *const *vertex, int nvertex, const char *const *fragment, int nfragment)
{
    const GLuint v = compile_stage(GL_VERTEX_SHADER, vertex, nvertex),
                 f = compile_stage(GL_FRAGMENT_SHADER, fragment, nfragment);
    GLuint program = 0;
    GLint ok = 0;
    if (v && f) {
        program = glCreateProgram();
        glAttachShader(program, v);
        glAttachShader(program, f);
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
    }
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    if (!ok && program) glDeleteProgram(program);
    return ok ? program : 0;
}

namespace {

// Largest point drawn, in pixels.
const double IMPOSTOR_POINT_PIXELS = 64.0;

// The spheres are small on the screen, so each is shaded as seen along the
// ray to its centre: the vertex program puts everything that is the same
// over the sphere (the light and half vectors in the sphere's own frame,
// the colour terms, the fog, the window centre, radius and depths) into
// varyings, and a fragment has only its offset in the window to work
// from. The lighting is the fixed-function GL's for one directional light
// (the only lighting drawn so, see impostor_lighting).
const char *const impostor_vertex_common = R"(
uniform vec4 viewport;
uniform vec2 scale;        // window pixels per eye length at unit clip w, x and y
uniform vec4 material[4];  // ambient, diffuse, specular, emission where not the colour
uniform vec4 tracks;       // 1 where those are the colour (the colour material)
uniform vec3 light_ambient, light_diffuse, light_specular;  // ambient: the model's and light 0's
uniform vec3 light_dir, light_half;
uniform bool lit;
uniform int fog_mode;  // 0 none, 1 linear, 2 exp, 3 exp2
SHAPE vec3 base, diffuse, specular;
SHAPE vec3 to_light, to_half;  // in the sphere's frame (right, up, towards the eye)
SHAPE float fog, alpha;

// Window point and depth of eye point e.
vec3 window(vec3 e)
{
    vec4 c = gl_ProjectionMatrix * vec4(e, 1.0);
    return vec3(viewport.xy + (0.5 * c.xy / c.w + 0.5) * viewport.zw,
                0.5 * (gl_DepthRange.diff * c.z / c.w + gl_DepthRange.near + gl_DepthRange.far));
}

float eye_radius()
{
    return length(gl_ModelViewMatrix[0].xyz);
}

// The colour terms and the shape's frame, whose third axis looks at the eye.
void light_shape(vec3 at, mat3 frame)
{
    vec4 c = gl_Color;
    if (lit) {
        vec4 amb = mix(material[0], c, tracks.x), dif = mix(material[1], c, tracks.y);
        vec3 spe = mix(material[2], c, tracks.z).rgb, emi = mix(material[3], c, tracks.w).rgb;
        base = emi + amb.rgb * light_ambient;
        diffuse = dif.rgb * light_diffuse;
        specular = spe * light_specular;
        alpha = dif.a;
    } else {
        base = c.rgb;
        diffuse = specular = vec3(0.0);
        alpha = c.a;
    }
    to_light = light_dir * frame;
    to_half = light_half * frame;
    float z = abs(at.z);
    fog = 1.0;
    if (fog_mode == 1)
        fog = (gl_Fog.end - z) * gl_Fog.scale;
    else if (fog_mode == 2)
        fog = exp(-gl_Fog.density * z);
    else if (fog_mode == 3)
        fog = exp(-(gl_Fog.density * z) * (gl_Fog.density * z));
    fog = clamp(fog, 0.0, 1.0);
}

// A frame whose third axis is -e (to the eye) and first lies in the plane
// of that and `side`.
mat3 facing(vec3 e, vec3 side)
{
    vec3 v = -normalize(e);
    vec3 s = normalize(side - v * dot(side, v));
    return mat3(s, cross(v, s), v);
}
)";

const char *const impostor_fragment_common = R"(
uniform float shininess;
SHAPE vec3 base, diffuse, specular;
SHAPE vec3 to_light, to_half;
SHAPE float fog, alpha;

// The colour, fogged, where the normal is n in the shape's frame.
vec3 lit(vec3 n)
{
    float nl = max(dot(n, to_light), 0.0);
    float sp = nl > 0.0 ? pow(max(dot(n, to_half), 0.0), shininess) : 0.0;
    vec3 c = clamp(base + nl * diffuse + sp * specular, 0.0, 1.0);
    return mix(gl_Fog.color.rgb, c, fog);
}
)";

// Screen radius in pixels of a sphere of eye radius r at eye point e and
// clip w, in x and y: a bound of it (10 % over) stretched as a sphere off
// the axis of a perspective projects to an ellipse sizes the point.
const char *const sphere_vertex = R"(
SHAPE vec2 at, inverse_radius;
SHAPE float depth, depth_radius;
void main()
{
    vec4 e = gl_ModelViewMatrix * gl_Vertex;
    vec3 centre = e.xyz / e.w;
    float r = gl_MultiTexCoord0.x * eye_radius();
    gl_Position = gl_ProjectionMatrix * vec4(centre, 1.0);
    vec3 w = window(centre), front = window(centre - r * normalize(centre));
    at = w.xy;
    depth = w.z;
    depth_radius = w.z - front.z;
    vec2 radius = r * scale / gl_Position.w;
    inverse_radius = 1.0 / radius;
    float stretch = gl_ProjectionMatrix[3][3] == 0.0 ? length(centre) / max(-centre.z, 1e-6) : 1.0;
    gl_PointSize = 2.0 * 1.1 * max(radius.x, radius.y) * stretch + 2.0;
    light_shape(centre, facing(centre, vec3(1.0, 0.0, 0.0)));
}
)";

const char *const sphere_fragment = R"(
SHAPE vec2 at, inverse_radius;
SHAPE float depth, depth_radius;
void main()
{
    vec2 q = (gl_FragCoord.xy - at) * inverse_radius;
    float rr = dot(q, q);
    if (rr > 1.0) discard;
    float nz = sqrt(1.0 - rr);
    gl_FragColor = vec4(lit(vec3(q, nz)), alpha);
    gl_FragDepth = depth - nz * depth_radius;
}
)";

// A shell of radius R about a body of radius r (texture coordinates R and
// r): the point lies at the shell's nearest depth, and no fragment writes
// another (see draw_impostor_points).
const char *const shell_vertex = R"(
SHAPE vec2 at, inverse_radius;
SHAPE float inner;
void main()
{
    vec4 e = gl_ModelViewMatrix * gl_Vertex;
    vec3 centre = e.xyz / e.w;
    float k = eye_radius();
    float r = gl_MultiTexCoord0.x * k;
    vec4 c = gl_ProjectionMatrix * vec4(centre, 1.0);
    vec4 front = gl_ProjectionMatrix * vec4(centre - r * normalize(centre), 1.0);
    gl_Position = vec4(c.xy, front.z / front.w * c.w, c.w);
    at = window(centre).xy;
    vec2 radius = r * scale / c.w;
    inverse_radius = 1.0 / radius;
    float body = gl_MultiTexCoord0.y / max(gl_MultiTexCoord0.x, 1e-6);
    inner = body * body;
    float stretch = gl_ProjectionMatrix[3][3] == 0.0 ? length(centre) / max(-centre.z, 1e-6) : 1.0;
    gl_PointSize = 2.0 * 1.1 * max(radius.x, radius.y) * stretch + 2.0;
    light_shape(centre, facing(centre, vec3(1.0, 0.0, 0.0)));
}
)";

const char *const shell_fragment = R"(
SHAPE vec2 at, inverse_radius;
SHAPE float inner;
void main()
{
    vec2 q = (gl_FragCoord.xy - at) * inverse_radius;
    float rr = dot(q, q);
    if (rr > 1.0) discard;
    float nz = sqrt(1.0 - rr);
    vec3 front = lit(vec3(q, nz));
    if (rr < inner) {
        gl_FragColor = vec4(front, alpha);
    } else {
        // the far face blended first, then the near face over it
        float a = alpha, both = a + a * (1.0 - a);
        gl_FragColor = vec4((a * front + a * (1.0 - a) * lit(vec3(q, -nz))) / max(both, 1e-6), both);
    }
}
)";

// Whether impostors are drawn at all (set_shape_impostors), and how many
// have been.
struct {
    bool wanted = true;
    size_t drawn = 0;
} impostor_use;

bool link_impostor(impostor_program &p, const char *vertex, const char *fragment)
{
    // what stays the same over a shape: flat, which spares the rasteriser
    // the interpolation
    const char *vs[] = {"#version 130\n#define SHAPE flat out\n", impostor_vertex_common, vertex};
    const char *fs[] = {"#version 130\n#define SHAPE flat in\n", impostor_fragment_common, fragment};
    p.program = link_shader_program(vs, 3, fs, 3);
    if (!p.program) {
        p = impostor_program{};
        return false;
    }
    GLint *at[] = {&p.viewport,      &p.scale,          &p.material,  &p.tracks,     &p.light_ambient,
                   &p.light_diffuse, &p.light_specular, &p.light_dir, &p.light_half, &p.shininess,
                   &p.lit,           &p.fog_mode};
    const char *names[] = {"viewport",      "scale",          "material",  "tracks",     "light_ambient",
                           "light_diffuse", "light_specular", "light_dir", "light_half", "shininess",
                           "lit",           "fog_mode"};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
        *at[i] = glGetUniformLocation(p.program, names[i]);
    return true;
}

}  // namespace

const impostor_programs *impostor_programs_ready(impostor_programs *p)
{
    if (!impostor_use.wanted) return nullptr;
    if (!p->tried) {
        p->tried = true;
        const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        int major = 0, minor = 0;
        if (v && std::sscanf(v, "%d.%d", &major, &minor) == 2 && major >= 2) {
            GLfloat range[2] = {0.0f, 0.0f};
            glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, range);
            p->largest = std::min((double)range[1], IMPOSTOR_POINT_PIXELS);
            if (link_impostor(p->sphere, sphere_vertex, sphere_fragment))
                link_impostor(p->shell, shell_vertex, shell_fragment);
        }
    }
    return p->sphere.program ? p : nullptr;
}

double shell_impostor_hold(double tan_off_axis, double sin_outline)
{
    if (!(tan_off_axis >= 0.0) || !(sin_outline >= 0.0) || !(sin_outline < 1.0)) return 0.0;
    const double a = std::atan(tan_off_axis) + std::asin(sin_outline);
    return a < 0.5 * M_PI ? std::cos(a) : 0.0;
}

// The impostor programs light as the fixed-function GL does with one
// directional light, light 0 (as this program sets it up): any other
// lighting keeps the meshes.
bool impostor_lighting()
{
    if (!glIsEnabled(GL_LIGHTING)) return true;
    for (int i = 1; i < 8; i++)
        if (glIsEnabled(GL_LIGHT0 + i)) return false;
    GLfloat position[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    GLint two_sided = 0, local = 0;
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &two_sided);
    glGetIntegerv(GL_LIGHT_MODEL_LOCAL_VIEWER, &local);
    return position[3] == 0.0f && !two_sided && !local;
}

void set_impostor_uniforms(const impostor_programs &ip, const double viewport[4], const double projection[16])
{
    const double *pr = projection;
    const float scale[2] = {(float)(0.5 * viewport[2] * pr[0]), (float)(0.5 * viewport[3] * pr[5])};
    GLint track = 0, fog = 0, face = 0;
    glGetIntegerv(GL_COLOR_MATERIAL_PARAMETER, &track);
    glGetIntegerv(GL_COLOR_MATERIAL_FACE, &face);
    glGetIntegerv(GL_FOG_MODE, &fog);
    const bool front = glIsEnabled(GL_COLOR_MATERIAL) && face != GL_BACK;
    const float tracks[4] = {front && (track == GL_AMBIENT || track == GL_AMBIENT_AND_DIFFUSE) ? 1.0f : 0.0f,
                             front && (track == GL_DIFFUSE || track == GL_AMBIENT_AND_DIFFUSE) ? 1.0f : 0.0f,
                             front && track == GL_SPECULAR ? 1.0f : 0.0f,
                             front && track == GL_EMISSION ? 1.0f : 0.0f};
    GLfloat material[16], shininess = 0.0f;
    const GLenum parts[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
    for (int i = 0; i < 4; i++) glGetMaterialfv(GL_FRONT, parts[i], &material[4 * static_cast<size_t>(i)]);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    GLfloat model_ambient[4], ambient[4] = {0, 0, 0, 0}, diffuse[4] = {0, 0, 0, 0},
                              specular[4] = {0, 0, 0, 0};
    GLfloat position[4] = {0, 0, 1, 0};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    if (glIsEnabled(GL_LIGHT0)) {
        glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glGetLightfv(GL_LIGHT0, GL_SPECULAR, specular);
        glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    }
    double l[3] = {position[0], position[1], position[2]}, h[3];
    if (magnitude(l) > 0.0) normalize_v(l);
    for (int i = 0; i < 3; i++) h[i] = l[i] + (i == 2 ? 1.0 : 0.0);  // the viewer at infinity
    if (magnitude(h) > 0.0) normalize_v(h);
    const GLint fog_mode = !glIsEnabled(GL_FOG) ? 0 : fog == GL_LINEAR ? 1 : fog == GL_EXP ? 2 : 3;
    for (const impostor_program *p : {&ip.sphere, &ip.shell}) {
        if (!p->program) continue;
        glUseProgram(p->program);
        glUniform4f(p->viewport, (float)viewport[0], (float)viewport[1], (float)viewport[2],
                    (float)viewport[3]);
        glUniform2fv(p->scale, 1, scale);
        glUniform4fv(p->material, 4, material);
        glUniform4fv(p->tracks, 1, tracks);
        glUniform3f(p->light_ambient, model_ambient[0] + ambient[0], model_ambient[1] + ambient[1],
                    model_ambient[2] + ambient[2]);
        glUniform3fv(p->light_diffuse, 1, diffuse);
        glUniform3fv(p->light_specular, 1, specular);
        glUniform3f(p->light_dir, (float)l[0], (float)l[1], (float)l[2]);
        glUniform3f(p->light_half, (float)h[0], (float)h[1], (float)h[2]);
        glUniform1f(p->shininess, shininess);
        glUniform1i(p->lit, glIsEnabled(GL_LIGHTING) != 0);
        glUniform1i(p->fog_mode, fog_mode);
    }
    glUseProgram(0);
}

void draw_impostor_points(const impostor_programs &ip, const char *base, size_t count, bool shells)
{
    const GLboolean smooth = glIsEnabled(GL_POINT_SMOOTH);
    // a smooth point would fade its square's edges: the program makes the outline
    if (smooth) glDisable(GL_POINT_SMOOTH);
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    const GLsizei stride = (GLsizei)(IMPOSTOR_FLOATS * sizeof(float));
    glVertexPointer(3, GL_FLOAT, stride, base);
    glTexCoordPointer(2, GL_FLOAT, stride, base + 3 * sizeof(float));
    glColorPointer(4, GL_FLOAT, stride, base + 5 * sizeof(float));
    glUseProgram(shells ? ip.shell.program : ip.sphere.program);
    glDrawArrays(GL_POINTS, 0, (GLsizei)count);
    impostor_use.drawn += count;
    glUseProgram(0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
    if (smooth) glEnable(GL_POINT_SMOOTH);
}

void set_shape_impostors(int on)
{
    impostor_use.wanted = on != 0;
}

size_t impostor_shapes_drawn()
{
    return impostor_use.drawn;
}

}  // namespace velmol
