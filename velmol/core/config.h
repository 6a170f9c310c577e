// Configuration file velmol.conf and the recent-files list of the builder.
#ifndef VELMOL_CORE_CONFIG_H
#define VELMOL_CORE_CONFIG_H

#include <string>
#include <vector>

#include "velmol/core/records.h"

namespace velmol {

// MAX_CONVERTERS bounds the converter table; CONF_PATH is the size of the
// path buffers callers keep for names they build themselves.
enum { MAX_CONVERTERS = 20, CONF_PATH = 256 };

// One $converters line: the file extension (at most 6 characters), the
// converter command (at most 79) and its flag (at most 4).
struct converter_entry {
    std::string ext, converter, flag;
};

// What velmol.conf says: the programs velmol starts, its converters, the
// option switches, the info font and the colours. The members carry the
// configuration's own names. The element tables the file also sets belong to
// the molecule records (records.h) and stay there.
struct configuration {
    // $paths
    std::string symmetrizer_path, superimposer_path, optimizer_sybyl_path, optimizer_uff_path, velpoint_path,
        quickdeck_path, velsubmit_path, remotejob_path, remotejob_param, velserial_path, tidy_path,
        backup_path, viewer_path, viewer_param, builder_path, builder_param, help_path, help_viewer_path,
        icon_path, grid_file_path, fragmentlib_path, user_fragmentlib_path, basic_blocks_path,
        custom_blocks_path, record_dir_path, encode_str;
    // $converters, in the file's order (cc() of them, at most MAX_CONVERTERS)
    std::vector<converter_entry> converters;
    int cc() const { return (int)converters.size(); }
    // $options: the switches a window starts from, and info_font
    option_switches switches;
    std::string info_font;
    // $atoms colours
    float foreg_RGB[3] = {0, 0, 0}, disab_RGB[3] = {0, 0, 0}, builder_RGB[3] = {0, 0, 0},
          viewer_RGB[3] = {0, 0, 0}, menug_RGB[3] = {0, 0, 0}, plotc_RGB[3] = {0, 0, 0};
};

// The configuration of the running program. velmol's start owns it and
// installs it here once it is read: the GTK callbacks and the GL drawing of
// its windows are handed only their widget or model, so they reach it through
// this one interface. Functions below the windows take what they need as
// arguments. Without an installed one, an empty configuration of its own.
configuration &program_config();
void install_program_config(configuration *c);

// Empties c (its switches at their built-in values) and puts the element
// tables of the records back to their built-in values.
void reset_config(configuration &c);

// Finds the configuration file: ~/.velmol/velmol.conf, else $VELMOL_CONF,
// else the installation default. 0 and the path in out; -1 when none is
// readable (the caller ends the program, as start-up does; the message
// "Cannot find any configuration fiiles!\nAborting." is printed).
int get_conf_name(std::string *out);

// The fixed installation default.
extern const char *const default_conf_path;

// Reads the file into c (and the records' element tables). 0, or -1 when it
// cannot be opened.
int read_conf_file(const char *path, configuration &c);

// Expands the first environment reference of text (a buffer of size bytes)
// in place.
void replace_envars(char *text, int size);

// Rewrites the settings of c, its switches with them, into
// ~/.velmol/velmol.conf through a temporary file and a rename; out receives
// the target. 0, or -1. (A window's Save Settings hands a copy of the
// configuration that carries the window's switches.)
int write_conf_file(const configuration &c, const char *read_path, std::string *out);

// The per-user directory (~/.velmol, made with mode 0700 when missing; the
// home directory when it cannot be made) into out. 1 when it exists.
int make_local_confdir(std::string *out);

// Puts a build file at the head of ~/.velmol/recent. 0, or -1.
int update_recent_files(const char *name);

}  // namespace velmol

#endif
