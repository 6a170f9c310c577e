/*
 * Turns the argument words into a velmol_args record and supplies what follows from it: the usage
 * text, the test of a builder file name with its refusal message, and the GL mode bits for the
 * stereo and antialias switches. The functions keep no state and print nothing; texts are returned
 * for the caller to output.
 */
#include "velmol/viewer/cmdline.h"

#include <gtk/gtkgl.h>

#include <cstring>

namespace velmol {

velmol_args parse_velmol_args(int argc, char **argv)
{
    velmol_args a;
    a.mode = VELMOL_MODE_NONE;
    a.stereo = 0;
    a.antialias = 0;
    a.unknown = 0;
    a.has_file = 0;
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        if (std::strcmp(w, "--view") == 0)
            a.mode = VELMOL_MODE_VIEW;
        else if (std::strcmp(w, "--build") == 0)
            a.mode = VELMOL_MODE_BUILD;
        else if (std::strcmp(w, "--help") == 0)
            a.mode = VELMOL_MODE_USAGE;
        else if (std::strcmp(w, "--stereo") == 0)
            a.stereo = 1;
        else if (std::strcmp(w, "--antialias") == 0)
            a.antialias = 1;
        else if (std::strncmp(w, "--", 2) == 0) {
            // Words after an unknown option are not read, while mode, switches and file keep what
            // earlier words set, so the caller has to test unknown before mode.
            a.unknown = 1;
            return a;
        } else {
            // A lone "-" has no second dash and lands here as a file name, which
            // builder_file_accepted relies on.
            a.file = w;
            a.has_file = 1;
        }
    }
    return a;
}

const char *velmol_version(void)
{
    return "1.2-20";
}

std::string velmol_usage_text(void)
{
    std::string s = std::string("\nVELMol Version: ") + velmol_version() + "\n";
    s += "\n";
    s += "Usage:\n";
    s += "\t viewer mode:  velmol --view [--stereo|--antialias]\n";
    s += "\t" + std::string(29, ' ') + "[file_name.{out|vlm|coord|mora|car|mop|\n";
    s += "\t" + std::string(41, ' ') + "car|zmat|hin|pdb|log|xyz}]\n";
    s += "\n";
    s += "\t builder mode: velmol --build [file_name.{vlb}]\n";
    s += "\n";
    s += "\n";
    return s;
}

int builder_file_accepted(const char *name)
{
    if (std::strcmp(name, "-") == 0) return 1;
    const char *dot = std::strrchr(name, '.');
    // Only the last dot counts: "a.b.vlb" passes, "a.vlb.out" and "a.VLB" do not.
    return dot && std::strcmp(dot, ".vlb") == 0;
}

std::string builder_invalid_file_text(const char *name)
{
    return std::string("Invalid file type ") + name + ". Ignoring argument!\n";
}

int velmol_gl_mode(int stereo, int antialias)
{
    int mode = GDK_GL_MODE_RGBA | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH;
    if (stereo) mode |= GDK_GL_MODE_STEREO;
    if (antialias) mode |= GDK_GL_MODE_ACCUM;
    return mode;
}

}  // namespace velmol
