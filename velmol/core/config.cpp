/*
 * Finds, reads and saves the program's settings, and keeps the list of recently used build files.
 * Reading splits the file into four sections and hands each line to that section's parser, which
 * looks its key up in a table of member pointers and stores the value in a configuration; element
 * radii and colours go to the global config_elements instead. Saving copies an existing file line
 * by line, replaces the settings the program can change, and adds those that are absent. Saved
 * files go to the user's own directory, where the next search for a configuration looks first.
 */
#include "velmol/core/config.h"
#include "velmol/core/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/atomic_file.h"
#include "velmol/core/message.h"
#include "velmol/core/records.h"
#include "velmol/core/text_words.h"
#include "util/numbers.h"

namespace velmol {

const char *const default_conf_path = "/usr/local/share/VEL/VELMOL/data/velmol.conf";

namespace {

// A diagnostic through the message routine (never cut short).
#define cmsg(...) core_messagef("Configuration", MSG_WARNING, __VA_ARGS__)

// Ties a key of the path section to the members its line fills, so a new path needs a table row
// and no parser code.
struct path_key {
    const char *key;
    std::string configuration::*first;
    std::string configuration::*second;  // null: no second value
};

// Keys are matched as the head of the line and the first hit wins. A new key that begins with an
// existing one has to stand above it.
const path_key path_keys[] = {
    {"symmetrizer", &configuration::symmetrizer_path, nullptr},
    {"superimposer", &configuration::superimposer_path, nullptr},
    {"optimizer_sybyl", &configuration::optimizer_sybyl_path, nullptr},
    {"optimizer_uff", &configuration::optimizer_uff_path, nullptr},
    {"velpoint", &configuration::velpoint_path, nullptr},
    {"quickdeck", &configuration::quickdeck_path, nullptr},
    {"velsubmit", &configuration::velsubmit_path, nullptr},
    {"remotejob", &configuration::remotejob_path, &configuration::remotejob_param},
    {"velserial", &configuration::velserial_path, nullptr},
    {"tidy", &configuration::tidy_path, nullptr},
    {"backup", &configuration::backup_path, nullptr},
    {"viewer", &configuration::viewer_path, &configuration::viewer_param},
    {"builder", &configuration::builder_path, &configuration::builder_param},
    {"help", &configuration::help_path, &configuration::help_viewer_path},
    {"icon", &configuration::icon_path, nullptr},
    {"gridfiles", &configuration::grid_file_path, nullptr},
    {"fragment_lib", &configuration::fragmentlib_path, nullptr},
    {"user_fragments", &configuration::user_fragmentlib_path, nullptr},
    {"basic_blocks", &configuration::basic_blocks_path, nullptr},
    {"custom_blocks", &configuration::custom_blocks_path, nullptr},
    {"record_dir", &configuration::record_dir_path, nullptr},
    {"movie_encode", &configuration::encode_str, nullptr},
};

struct option_key {
    const char *key;
    int option_switches::*value;
};

// The position in this table is also the setting's index in write_conf_file, and the order in
// which absent flags are added to a saved file.
const option_key option_keys[] = {
    {"auto_selection", &option_switches::auto_selection},
    {"auto_torsion", &option_switches::auto_torsion},
    {"zoom_anim", &option_switches::zoom_anim},
    {"connect_anim", &option_switches::connect_anim},
    {"chiral_anim", &option_switches::chiral_anim},
    {"angle_presets", &option_switches::angle_presets},
    {"plane_shift", &option_switches::plane_shift},
    {"coordinates", &option_switches::coordinates},
    {"labels", &option_switches::labels},
    {"hydro_hide", &option_switches::hydro_hide},
};

// Every setting that write_conf_file writes has one index: the option flags
// in the order of option_keys, then these lines of the option section and
// the two background colours of the atom section.
enum {
    // The ten flags take 0 to 9, so this is 10 and SETTING_COUNT is 14. Settings below
    // SETTING_BG_BUILDER belong to the option section and the rest to the atom section;
    // write_conf_file relies on that split.
    SETTING_MOL_MODE = (int)(sizeof option_keys / sizeof option_keys[0]),
    SETTING_INFO_FONT,
    SETTING_BG_BUILDER,
    SETTING_BG_VIEWER,
    SETTING_COUNT
};
// setting_text indexes this with the setting minus SETTING_MOL_MODE, so the order must be that of
// the enum. The assertion below checks the number of keys, not their order.
const char *const setting_keys_after_flags[] = {"mol_mode", "info_font", "bg_builder", "bg_viewer"};
static_assert(sizeof setting_keys_after_flags / sizeof setting_keys_after_flags[0] ==
                  SETTING_COUNT - SETTING_MOL_MODE,
              "one key per setting after the option flags");

struct colour_key {
    const char *key;
    float (configuration::*rgb)[3];
};

// All of these are read, but only bg_builder and bg_viewer are written back from memory. Lines
// with the other colours are copied from the old file as they stand.
const colour_key colour_keys[] = {
    {"foreground", &configuration::foreg_RGB},   {"disabledc", &configuration::disab_RGB},
    {"bg_builder", &configuration::builder_RGB}, {"bg_viewer", &configuration::viewer_RGB},
    {"plotbg", &configuration::menug_RGB},       {"plotcolor", &configuration::plotc_RGB},
};

// A line shorter than the key never matches. Nothing checks that the key ends there, so "labelsize
// 1" would match "labels".
bool starts(const std::string &line, const char *key)
{
    return line.compare(0, std::strlen(key), key) == 0;
}

std::vector<std::string> split_words(const std::string &s)
{
    return coretext::words(s.c_str());
}

std::string chomp(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

bool comment(const std::string &line)
{
    return !line.empty() && line[0] == '#';
}

// Declared early because the line parsers need it; the definition stands beside replace_envars.
bool split_first_envar(const std::string &text, std::string *before, std::string *value, std::string *after);

// The line with its first environment reference expanded, whole however long.
std::string expand_first_envar(const std::string &line)
{
    std::string before, value, after;
    if (!split_first_envar(line, &before, &value, &after)) return line;
    return before + value + after;
}

// A line that matches no key is ignored without a message. That also covers blank lines and
// comments, which read_conf_file does not filter out in this section.
void parse_path_line(configuration &c, std::string line)
{
    line = chomp(expand_first_envar(line));
    for (const path_key &k : path_keys) {
        if (!starts(line, k.key)) continue;
        std::string first, second;
        size_t q1 = line.find('"');
        size_t q2 = line.rfind('"');
        // Quotes let a path hold blanks: viewer "/opt/my app/v" -x gives "/opt/my app/v" and "-x".
        // The span runs from the first quote to the last one on the line, and a single quote mark
        // counts as plain text.
        if (q1 != std::string::npos && q2 != q1) {
            first = line.substr(q1 + 1, q2 - q1 - 1);
            std::vector<std::string> w = split_words(line.substr(q2 + 1));
            if (!w.empty()) second = w[0];
        } else {
            std::vector<std::string> w = split_words(line);
            if (w.size() < 2) {
                cmsg("Error reading config file on line:\n %s\n", line.c_str());
                return;
            }
            first = w[1];
            if (w.size() > 2) second = w[2];
        }
        c.*k.first = first;
        // Without a second word the member keeps what it held before.
        if (k.second && !second.empty()) c.*k.second = second;
        return;
    }
}

// Where the environment reference stood while the line is split into its
// fields (a byte no configuration line holds).
const char envar_mark = '\x01';

void parse_converter_line(configuration &c, std::string line)
{
    // The line is split before the reference is expanded, and in the command
    // the value becomes one single-quoted shell word: a value with blanks,
    // quotes or "$(...)" must neither split the entry nor run anything.
    line = chomp(line);
    std::string before, value, after;
    bool expanded = split_first_envar(line, &before, &value, &after);
    // Messages show the line with the value filled in, because the working copy holds the mark
    // byte in its place.
    const std::string shown = expanded ? chomp(before + value + after) : line;
    if (expanded) line = chomp(before + envar_mark + after);
    std::vector<std::string> w = split_words(line);
    if (w.empty()) return;
    std::string e, cmd, fl;
    size_t q1 = line.find('"');
    size_t q2 = line.rfind('"');
    if (q1 != std::string::npos && q2 != q1) {
        e = w[0];
        cmd = line.substr(q1 + 1, q2 - q1 - 1);
        std::vector<std::string> rest = split_words(line.substr(q2 + 1));
        if (!rest.empty()) fl = rest[0];
    } else {
        if (w.size() < 2) {
            cmsg("Error reading config file on line:\n %s\n", shown.c_str());
            return;
        }
        e = w[0];
        cmd = w[1];
        if (w.size() > 2) fl = w[2];
    }
    // A leading quote means the line started with the command and has no name in front of it.
    if (e.empty() || cmd.empty() || e[0] == '"') {
        cmsg("Error reading config file on line:\n %s\n", shown.c_str());
        return;
    }
    // Tested before the entry is added, so the list stops at MAX_CONVERTERS and further lines are
    // reported and dropped.
    if (c.cc() >= MAX_CONVERTERS) {
        cmsg("More than %d converters in the configuration: ignoring line:\n %s\n", MAX_CONVERTERS,
             shown.c_str());
        return;
    }
    if (expanded) {
        // Replaces the mark in a field and tells whether it was there. The line held one
        // reference, so one field at most has a mark to replace.
        auto put_value = [&](std::string &field, const std::string &with) {
            size_t at = field.find(envar_mark);
            if (at == std::string::npos) return false;
            field.replace(at, 1, with);
            return true;
        };
        // The command is tried first and is the only field that gets the quoted value. With D set
        // to "/a b", the line "xyz $D/conv pdb" yields the command '/a b'/conv, still one shell
        // word.
        if (!put_value(cmd, shell_quote(value.c_str())) && !put_value(e, value)) put_value(fl, value);
    }
    // Measured after the value is put in, so a long variable, and the quotes around it, count
    // towards the limit of 79.
    if (e.size() > 6 || cmd.size() > 79 || fl.size() > 4) {
        cmsg("Converter entry too long, ignored:\n %s\n", shown.c_str());
        return;
    }
    c.converters.push_back({e, cmd, fl});
}

void parse_option_line(configuration &c, const std::string &raw)
{
    std::string line = chomp(raw);
    std::vector<std::string> w = split_words(line);
    if (w.empty()) return;
    if (w.size() < 2) {
        cmsg("Error reading config file on line:\n%s\n", line.c_str());
        return;
    }
    if (starts(line, "info_font")) {
        std::string font;
        for (size_t i = 1; i < w.size(); i++) font += (i > 1 ? " " : "") + w[i];
        // Several info_font lines add up to one text joined by blanks. The same happens across
        // files, so reading into a configuration that already has a font keeps the old text in
        // front.
        c.info_font = c.info_font.empty() ? font : c.info_font + " " + font;
        return;
    }
    if (starts(line, "mol_mode")) {
        char *end = nullptr;
        long v = std::strtol(w[1].c_str(), &end, 10);
        // No digits at all or a value outside 0 to 8 is refused, and the mode keeps its former
        // value.
        if (end == w[1].c_str() || v < 0 || v > 8) {
            cmsg("Error reading config file on line:\n%s\n", line.c_str());
            return;
        }
        c.switches.mol_mode = (int)v;
        return;
    }
    for (const option_key &k : option_keys)
        if (starts(line, k.key)) {
            // Any nonzero number switches the option on; a word that is not a number reads as 0
            // and switches it off.
            c.switches.*k.value = std::atoi(w[1].c_str()) != 0;
            return;
        }
}

// Takes two kinds of line: a colour key with three components, or an element number followed by
// radius, red, green and blue. Comments are removed by the caller, and anything else gets a
// message.
void parse_atoms_line(configuration &c, const std::string &raw)
{
    std::string line = chomp(raw);
    std::vector<std::string> w = split_words(line);
    if (w.empty()) return;
    for (const colour_key &k : colour_keys)
        if (starts(line, k.key)) {
            double rgb[3];
            // (a component single precision cannot hold would be saved as inf,
            // which no reader takes back)
            if (w.size() >= 4 && read_numbers(line.c_str() + std::strlen(k.key), rgb, 3, NUM_PLAIN) == 3 &&
                std::fabs(rgb[0]) <= FLT_MAX && std::fabs(rgb[1]) <= FLT_MAX &&
                std::fabs(rgb[2]) <= FLT_MAX) {
                // Stored as given, whereas the element colours further down are divided by 255.
                float *to = c.*k.rgb;
                to[0] = (float)rgb[0];
                to[1] = (float)rgb[1];
                to[2] = (float)rgb[2];
            } else {
                cmsg("Error reading config file on line:\n %s\n", line.c_str());
            }
            return;
        }
    // zend receives the offset just behind the element number, where the four values begin.
    // Element z lands in row z - 1, so the range test keeps the index within 0 to 112.
    int z, zend = 0;
    double vals[4];
    if (w.size() >= 5 && std::sscanf(line.c_str(), "%d%n", &z, &zend) == 1 &&
        read_numbers(line.c_str() + zend, vals, 4, NUM_PLAIN) == 4 && z >= 1 && z <= 113) {
        float rad = (float)vals[0], r = (float)vals[1], g = (float)vals[2], b = (float)vals[3];
        // A radius of -1 is replaced by 0.1 before the conversion to bohr.
        if (rad == -1.0f) rad = 0.1f;
        config_elements.config_radius[z - 1] = (float)(rad * ANG_TO_BOHR);
        config_elements.config_RGB[z - 1][0] = r / 255.0f;
        config_elements.config_RGB[z - 1][1] = g / 255.0f;
        config_elements.config_RGB[z - 1][2] = b / 255.0f;
        return;
    }
    cmsg("Error reading config file on line:\n %s\n", line.c_str());
}

// Adds the lines with their line feeds; a last line without one is added as it is. False means the
// file could not be opened, while an empty file gives true and no lines.
bool read_lines(const char *path, std::vector<std::string> &lines)
{
    FILE *fp = read_file_fopen_noted(path);
    if (!fp) return false;
    char buf[4096];
    std::string cur;
    while (std::fgets(buf, sizeof buf, fp)) {
        // A line longer than the buffer arrives in several pieces and is joined until its line
        // feed shows up.
        cur += buf;
        if (!cur.empty() && cur.back() == '\n') {
            lines.push_back(cur);
            cur.clear();
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    std::fclose(fp);
    return true;
}

bool is_dir(const char *p)
{
    struct stat st;
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

// Accepts a null or empty path and answers false, so get_conf_name can pass the result of getenv
// straight in.
bool readable_file(const char *p)
{
    struct stat st;
    return p && *p && stat(p, &st) == 0 && S_ISREG(st.st_mode) && access(p, R_OK) == 0;
}

// The process's configuration: the one the program installed at its
// start, and what windows made without a program's start (the window tests)
// read.
struct process_configuration {
    configuration *installed = nullptr;
    configuration empty;
};

process_configuration &process_config()
{
    // Built on first use, so it exists whenever program_config is first called, also during static
    // initialisation.
    static process_configuration p;
    return p;
}

}  // namespace

configuration &program_config()
{
    process_configuration &p = process_config();
    return p.installed ? *p.installed : p.empty;
}

// Keeps the pointer and copies nothing: c must outlive every later program_config call. Null goes
// back to the empty configuration.
void install_program_config(configuration *c)
{
    process_config().installed = c;
}

// The element tables are global and not part of c, so they need a reset of their own.
void reset_config(configuration &c)
{
    c = configuration();
    reset_element_tables();
}

namespace {

// The first environment reference of text split into what stands before it,
// the variable's value and what follows; false when there is none.
bool split_first_envar(const std::string &text, std::string *before, std::string *value, std::string *after)
{
    size_t d = text.find('$');
    // A "$" that ends the text is not a reference.
    if (d == std::string::npos || d + 1 >= text.size()) return false;
    size_t name = d + 1;
    size_t endp = text.find('/', name);
    if (endp == std::string::npos) endp = text.find_first_of(" \r\n\t", name);
    if (endp == std::string::npos) endp = text.size();
    std::string var = text.substr(name, endp - name);
    // An unset variable, or a "$" with no name after it, expands to nothing.
    const char *val = var.empty() ? nullptr : std::getenv(var.c_str());
    *before = text.substr(0, d);
    *value = val ? val : "";
    // The character that ended the name stays (a slash, or the blank before
    // the next word); a bare line end after the name is dropped.
    std::string rest = text.substr(endp);
    // tail serves only to judge what is left. After "$D/\n" there is a lone slash, which is
    // dropped with the line end; after "$D/x\n" the rest is kept whole, line feed included.
    std::string tail = rest;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
    *after = (tail.size() > 1 || (tail.size() == 1 && tail[0] != '/')) ? rest : "";
    return true;
}

}  // namespace

// Expands the first reference in place. The result is cut to size - 1 characters, and text without
// a reference stays untouched.
void replace_envars(char *text, int size)
{
    if (!text || size <= 0) return;
    std::string before, value, after;
    if (!split_first_envar(text, &before, &value, &after)) return;
    // The result is put together in a string of its own first, because text is both source and
    // target.
    std::snprintf(text, size, "%s", (before + value + after).c_str());
}

// Gives the .velmol directory under HOME, creating it for the user alone if needed, or HOME itself
// when that fails. *out is set even when 0 is returned, and the callers in this module use it
// without looking at the result.
int make_local_confdir(std::string *out)
{
    const char *home = std::getenv("HOME");
    std::string dir = std::string(home ? home : ".") + "/.velmol";
    if (!is_dir(dir.c_str()) && mkdir(dir.c_str(), 0700) != 0) dir = home ? home : ".";
    *out = dir;
    if (!is_dir(dir.c_str())) {
        cmsg("Cannot create local configuration directory:\n%s\n\n", dir.c_str());
        return 0;
    }
    return 1;
}

// The user's own file wins over VELMOL_CONF, and that over the installed default. Returns 0 with
// the path, or -1 with an empty one. As a side effect the user's directory may be created.
int get_conf_name(std::string *out)
{
    std::string dir;
    make_local_confdir(&dir);
    std::string user = dir + "/velmol.conf";
    if (readable_file(user.c_str())) {
        std::printf("Custom configuration file found at: %s\n", user.c_str());
        *out = user;
        return 0;
    }
    const char *env = std::getenv("VELMOL_CONF");
    if (readable_file(env)) {
        *out = env;
        return 0;
    }
    std::printf("VELMOL_CONF environmental variable not set. Trying default:\n%s\n", default_conf_path);
    if (readable_file(default_conf_path)) {
        *out = default_conf_path;
        return 0;
    }
    std::printf("Cannot find any configuration fiiles!\nAborting.\n");
    out->clear();
    return -1;
}

// Adds to what c already holds and does not reset it first. Bad lines are reported and skipped; -1
// is returned only when the file cannot be opened.
int read_conf_file(const char *path, configuration &c)
{
    std::vector<std::string> lines;
    if (!path || !read_lines(path, lines)) {
        cmsg("Cannot open %s, configuration file.\n", path ? path : "");
        return -1;
    }
    static const char *const sections[4] = {"$paths", "$converters", "$options", "$atoms"};
    // Where the last section stopped. With the sections in the usual order each search starts
    // right at its header, and the file is gone through once.
    size_t pos = 0;
    for (int s = 0; s < 4; s++) {
        size_t i = pos;
        while (i < lines.size() && !starts(lines[i], sections[s])) i++;
        if (i >= lines.size()) {  // not found from here: the next search starts at the top
            pos = 0;
            continue;
        }
        i++;
        for (; i < lines.size(); i++) {
            const std::string &line = lines[i];
            // The atom section has no such stop: it takes every line to the end of the file, so a
            // section placed behind it would be parsed as atom lines too.
            if (s < 3 && !line.empty() && line[0] == '$') break;
            if (s > 0 && comment(line)) continue;
            if (s == 0)
                parse_path_line(c, line);
            else if (s == 1)
                parse_converter_line(c, line);
            else if (s == 2)
                parse_option_line(c, line);
            else
                parse_atoms_line(c, line);
        }
        pos = i >= lines.size() ? 0 : i;
    }
    return 0;
}

namespace {

// Builds the current text of the setting whose key starts the line, and its index in *which. What
// followed the key in the old line is dropped: "zoom_anim 0" with the flag on becomes "zoom_anim",
// a tab and 1, index 2. False means the line is not one of these settings and should be copied.
bool option_line_text(const configuration &c, const std::string &line, std::string &out, int *which)
{
    char buf[512];
    for (int i = 0; i < (int)(sizeof option_keys / sizeof option_keys[0]); i++) {
        const option_key &k = option_keys[i];
        if (!starts(line, k.key)) continue;
        // "labels" is written with two tabs
        if (std::strcmp(k.key, "labels") == 0)
            std::snprintf(buf, sizeof buf, "labels\t\t%d\n", c.switches.*k.value);
        else
            std::snprintf(buf, sizeof buf, "%s\t%d\n", k.key, c.switches.*k.value);
        out = buf;
        *which = i;
        return true;
    }
    if (starts(line, "mol_mode")) {
        std::snprintf(buf, sizeof buf, "mol_mode\t%d\n", c.switches.mol_mode);
        out = buf;
        *which = SETTING_MOL_MODE;
        return true;
    }
    if (starts(line, "info_font")) {
        // Put together without buf, since the font text may have any length.
        out = "info_font\t" + c.info_font + "\n";
        *which = SETTING_INFO_FONT;
        return true;
    }
    if (starts(line, "bg_builder")) {
        std::snprintf(buf, sizeof buf, "bg_builder %6f %6f %6f\n", c.builder_RGB[0], c.builder_RGB[1],
                      c.builder_RGB[2]);
        out = buf;
        *which = SETTING_BG_BUILDER;
        return true;
    }
    if (starts(line, "bg_viewer")) {
        std::snprintf(buf, sizeof buf, "bg_viewer %6f %6f %6f\n", c.viewer_RGB[0], c.viewer_RGB[1],
                      c.viewer_RGB[2]);
        out = buf;
        *which = SETTING_BG_VIEWER;
        return true;
    }
    return false;
}

// Text of setting i (below SETTING_COUNT) as write_conf_file writes it.
std::string setting_text(const configuration &c, int i)
{
    std::string out;
    const char *key =
        i < SETTING_MOL_MODE ? option_keys[i].key : setting_keys_after_flags[i - SETTING_MOL_MODE];
    int w;
    // The bare key serves as the line, so added settings have the same format as replaced ones.
    option_line_text(c, key, out, &w);
    return out;
}

}  // namespace

// read_path is the pattern for the new file and may be the installed default: its paths,
// converters, comments and element lines carry over, while the result goes to the user's
// directory. *out names that target even when -1 is returned.
int write_conf_file(const configuration &c, const char *read_path, std::string *out)
{
    std::string dir;
    make_local_confdir(&dir);
    std::string target = dir + "/velmol.conf";
    *out = target;
    std::vector<std::string> lines;
    if (!read_path || !read_lines(read_path, lines)) {
        cmsg("Cannot read %s, configuration file.\n", read_path ? read_path : "");
        return -1;
    }
    // Every setting is written once: lines of the old file are replaced,
    // and settings the old file lacks are added to their section, so a
    // missing line never loses the user's choice.
    bool written[SETTING_COUNT] = {false};
    std::string text;
    bool in_options = false, seen_options = false, seen_atoms = false;
    // Adds the option settings not written so far. It appends to the end of text, so it has to run
    // before the header of the following section is copied.
    auto flush_options = [&]() {
        for (int i = 0; i < SETTING_BG_BUILDER; i++)
            if (!written[i]) {
                text += setting_text(c, i);
                written[i] = true;
            }
    };
    for (const std::string &line : lines) {
        if (!line.empty() && line[0] == '$') {
            if (in_options) flush_options();
            in_options = false;
            if (starts(line, "$options")) {
                in_options = seen_options = true;
            } else if (starts(line, "$atoms")) {
                // The options must come before this header, because read_conf_file would take
                // anything after it as atom lines.
                if (!seen_options) {
                    text += "$options\n";
                    flush_options();
                    seen_options = true;
                }
                seen_atoms = true;
            }
        }
        std::string repl;
        int which = -1;
        if (option_line_text(c, line, repl, &which)) {
            // The first line with a key already got the current value. For info_font, a second
            // line would also be joined to the first at the next reading.
            if (which >= 0 && written[which]) continue;  // a repeated key: once is enough
            written[which] = true;
            text += repl;
        } else {
            text += line;
            // A last line without a line feed gets one, or the settings added below would run into
            // it.
            if (!line.empty() && line.back() != '\n') text += "\n";
        }
    }
    if (in_options) flush_options();
    // No atom section was met either in this case, since meeting one adds the options, so they can
    // go at the end.
    if (!seen_options) {
        text += "$options\n";
        flush_options();
    }
    if (!seen_atoms && (!written[SETTING_BG_BUILDER] || !written[SETTING_BG_VIEWER])) text += "$atoms\n";
    // The atom section reaches to the end of the file, so colours appended here fall into it.
    for (int i = SETTING_BG_BUILDER; i < SETTING_COUNT; i++)
        if (!written[i]) text += setting_text(c, i);

    // The old file was read in full and closed before this point, so read_path and target may be
    // the same file.
    if (!atomic_file_write(target.c_str(), text.data(), text.size())) {
        cmsg("Cannot write %s, configuration file.\n", target.c_str());
        return -1;
    }
    return 0;
}

// Returns 0 when the name is on the list afterwards, and -1 when it is not a .vlb name, holds a
// line break or the list cannot be written.
int update_recent_files(const char *name)
{
    if (!name) return -1;
    const char *dot = std::strrchr(name, '.');
    if (!dot || std::strcmp(dot + 1, "vlb") != 0) return -1;
    if (std::strpbrk(name, "\n\r")) return -1;  // one name a line: it cannot be listed
    std::string dir;
    make_local_confdir(&dir);
    std::string list = dir + "/recent";
    std::vector<std::string> names;
    FILE *fp = read_file_fopen_noted(list.c_str());
    if (fp) {
        char buf[1024];
        // At most five old names are kept, so with the new one the file holds up to six, and the
        // sixth is lost at the next addition.
        while (names.size() < 5 && std::fgets(buf, sizeof buf, fp)) {
            // the whole line is the name: a path may hold blanks
            std::string n = buf;
            while (!n.empty() && std::isspace((unsigned char)n.back())) n.pop_back();
            size_t first = n.find_first_not_of(" \t");
            if (first != std::string::npos) names.push_back(n.substr(first));
        }
        std::fclose(fp);
    } else if (errno != ENOENT) {
        cmsg("Cannot open the recent files list:\n%s\n", list.c_str());
    }
    // A name already listed leaves the file as it is; it does not move to the top.
    for (const std::string &n : names)
        if (n == name) return 0;
    // The newest name goes first, so the oldest ones are those that the limit of five cuts off.
    std::string text = std::string(name) + "\n";
    for (const std::string &n : names) text += n + "\n";
    if (!atomic_file_write(list.c_str(), text.data(), text.size())) {
        cmsg("Cannot write to the recent files list:\n%s\n", list.c_str());
        return -1;
    }
    return 0;
}

}  // namespace velmol
