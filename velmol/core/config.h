// Configuration file velmol.conf and the recent-files list of the builder.
#ifndef VELMOL_CORE_CONFIG_H
#define VELMOL_CORE_CONFIG_H

namespace velmol {

enum { MAX_CONVERTERS = 20, CONF_PATH = 256 };

extern char symmetrizer_path[CONF_PATH], superimposer_path[CONF_PATH],
    optimizer_sybyl_path[CONF_PATH], optimizer_uff_path[CONF_PATH], velpoint_path[CONF_PATH],
    quickdeck_path[CONF_PATH], velsubmit_path[CONF_PATH], remotejob_path[CONF_PATH],
    remotejob_param[CONF_PATH], velserial_path[CONF_PATH], tidy_path[CONF_PATH],
    backup_path[CONF_PATH], viewer_path[CONF_PATH], viewer_param[CONF_PATH],
    builder_path[CONF_PATH], builder_param[CONF_PATH], help_path[CONF_PATH],
    help_viewer_path[CONF_PATH], icon_path[CONF_PATH], grid_file_path[CONF_PATH],
    fragmentlib_path[CONF_PATH], user_fragmentlib_path[CONF_PATH], basic_blocks_path[CONF_PATH],
    custom_blocks_path[CONF_PATH], record_dir_path[CONF_PATH], encode_str[CONF_PATH];

// $converters: extension, command, flag; cc entries in use.
extern char ext[MAX_CONVERTERS][7];
extern char converter[MAX_CONVERTERS][80];
extern char flag[MAX_CONVERTERS][5];
extern int cc;

// $options (the switches and mol_mode are declared in records.h).
extern char info_font[CONF_PATH];

// $atoms colours.
extern float foreg_RGB[3], disab_RGB[3], builder_RGB[3], viewer_RGB[3], menug_RGB[3],
    plotc_RGB[3];

// Puts every configured global back to its value before reading (and the
// element tables to their built-in values).
void reset_config(void);

// Finds the configuration file: ~/.velmol/velmol.conf, else $VELMOL_CONF,
// else the installation default. 0 and the path in out (CONF_PATH bytes);
// -1 when none is readable (the caller ends the program, as start-up does;
// the message "Cannot find any configuration fiiles!\nAborting." is printed).
int get_conf_name(char *out);

// The fixed installation default.
extern const char *const default_conf_path;

// Reads the file into the globals. 0, or -1 when it cannot be opened.
int read_conf_file(const char *path);

// Expands the first environment reference of text (a buffer of size bytes)
// in place.
void replace_envars(char *text, int size);

// Rewrites the settings into ~/.velmol/velmol.conf through a temporary file
// and a rename; out (CONF_PATH bytes) receives the target. 0, or -1.
int write_conf_file(const char *read_path, char *out);

// The per-user directory (~/.velmol, made with mode 0700 when missing; the
// home directory when it cannot be made) into out. 1 when it exists.
int make_local_confdir(char *out);

// Puts a build file at the head of ~/.velmol/recent. 0, or -1.
int update_recent_files(const char *name);

} // namespace velmol

#endif
