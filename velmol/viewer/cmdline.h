// The command line of velmol: which mode, which GL extras, which file, and
// the usage text. Pure: main hands it the arguments GTK, GtkGLExt and GLUT
// left over.
#ifndef VELMOL_VIEWER_CMDLINE_H
#define VELMOL_VIEWER_CMDLINE_H

#include <string>

namespace velmol {

enum { VELMOL_MODE_NONE = 0, VELMOL_MODE_VIEW = 1, VELMOL_MODE_BUILD = 2, VELMOL_MODE_USAGE = 3 };

struct velmol_args {
    int mode;       // the last of --view, --build, --help decides
    int stereo;     // --stereo seen
    int antialias;  // --antialias seen
    int unknown;    // another "--" word: usage at once, whatever came before
    int has_file;
    std::string file;  // the last plain argument
};

// Reads argv[1..argc-1] as the argument table says (whole, case-sensitive
// words).
velmol_args parse_velmol_args(int argc, char **argv);

// The version text ("1.2-20").
const char *velmol_version(void);

// The version line and the usage text as printed for --help, an unknown
// option or no mode.
std::string velmol_usage_text(void);

// 1 when the builder takes the argument as its file: "-" or a name whose
// part from the last "." on is exactly ".vlb".
int builder_file_accepted(const char *name);

// The message for a builder argument it does not take.
std::string builder_invalid_file_text(const char *name);

// The GtkGLExt mode word: RGBA, double, depth, plus stereo and accumulation
// on request.
int velmol_gl_mode(int stereo, int antialias);

}  // namespace velmol

#endif
