// The file chooser's rules without a display.
#include "velmol/core/file_dialog_rules.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace velmol {

namespace {

// Holds the file chooser's decisions apart from any widget: which filters a dialog shows, which
// folder it opens in and what name it finally returns. The tables feed kinds, which
// file_dialog_kind_info looks up by number. Before a dialog opens, file_dialog_open_folder
// supplies a folder; afterwards file_dialog_accept records the folder used and completes the name.
// Both share one remembered folder through last_folder, so a choice in one dialog sets the start
// of the next.
const file_filter_entry open_build_filters[] = {
    {"VELMol build file", "*.vlb"},
    {"VEL input", "*.inp"},
    {"VEL output", "*.out"},
    {"VEL log", "*.log"},
    {"VEL coord file", "*.coord"},
    {"VELMol viewer", "*.vlm"},
    {"VELMol viewer compressed", "*.vlgz"},
    {"Protein database", "*.pdb"},
    {"MOPAC", "*.mop"},
    {"CAR", "*.car"},
    {"HIN", "*.hin"},
    {"All files", "*.*"},
};
const file_filter_entry open_view_filters[] = {
    {"VEL output", "*.out"},    {"VEL input", "*.inp"},
    {"VEL", "*.vel"},           {"Coordinates", "*.coord"},
    {"VEL MORA", "*.mora"},     {"Protein database", "*.pdb"},
    {"MOPAC", "*.mop"},         {"CAR", "*.car"},
    {"Z matrix", "*.zmat"},     {"HIN", "*.hin"},
    {"VEL builder", "*.vlb"},   {"VEL log", "*.log"},
    {"VELMol viewer", "*.vlm"}, {"VELMol viewer compressed", "*.vlgz"},
    {"All files", "*.*"},
};
// The builder's save writes a Z-matrix too: a name that asks for one keeps
// its extension rather than becoming a build file.
const file_filter_entry save_build_filters[] = {
    {"VELMol build files", "*.vlb"}, {"Coordinates", "*.coord"}, {"VEL input", "*.inp"},
    {"Z-Matrix", "*.zmat"},          {"All files", "*.*"},
};
// Runs parallel to save_build_types: entry i of one belongs to entry i of the other, and kinds
// stores a single count for both. The first extension is the default for a name without a known
// one.
const char *const save_build_exts[] = {".vlb", ".coord", ".inp", ".zmat"};
const char *const save_build_types[] = {"VELMol build files", "Coordinates", "VEL input", "Z-Matrix"};
const file_filter_entry deck_filters[] = {{"VEL input", "*.inp"}, {"All files", "*.*"}};
const char *const deck_exts[] = {".inp"};
const char *const deck_types[] = {"VEL input"};
const file_filter_entry import_filters[] = {
    {"VEL input", "*.inp"},
    {"VEL output", "*.out"},
    {"VEL log", "*.log"},
    {"VEL coord file", "*.coord"},
    {"VELMol viewer", "*.vlm"},
    {"VELMol viewer compressed", "*.vlgz"},
    {"VELMol build file", "*.vlb"},
    {"Protein database", "*.pdb"},
    {"MOPAC", "*.mop"},
    {"CAR", "*.car"},
    {"HIN", "*.hin"},
    {"All files", "*.*"},
};
const file_filter_entry jpeg_filters[] = {{"JPEG Image", "*.jpg"}, {"All files", "*.*"}};
const char *const jpeg_exts[] = {".jpg"};
const char *const jpeg_types[] = {"JPEG Image"};
const file_filter_entry movie_filters[] = {{"AVI Files", "*.avi"}, {"All files", "*.*"}};
const file_filter_entry export_filters[] = {
    {"Coordinates", "*.coord"},
    {"VEL input", "*.inp"},
    {"Z-Matrix", "*.zmat"},
    {"All files", "*.*"},
};
const char *const export_exts[] = {".coord", ".inp", ".zmat"};
const char *const export_types[] = {"Coordinates", "VEL input", "Z-Matrix"};

// Counts entries at compile time. It works on the arrays themselves; a pointer would give a wrong
// count.
#define N(a) int(sizeof(a) / sizeof((a)[0]))

// The position in this table is the kind number, so rows must keep their order. A row with a null
// title counts as no kind, and file_dialog_kind_info returns null for it.
const file_dialog_kind kinds[FILE_DIALOG_KINDS] = {
    {"Open", FD_OPEN, "gtk-open", open_build_filters, N(open_build_filters), nullptr, nullptr, 0},
    {"Open", FD_OPEN, "gtk-open", open_view_filters, N(open_view_filters), nullptr, nullptr, 0},
    {nullptr, FD_OPEN, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {"Save As", FD_SAVE, "gtk-save", save_build_filters, N(save_build_filters), save_build_exts,
     save_build_types, N(save_build_exts)},
    {"Save As", FD_SAVE, "gtk-ok", deck_filters, N(deck_filters), deck_exts, deck_types, N(deck_exts)},
    {"Import", FD_OPEN, "gtk-open", import_filters, N(import_filters), nullptr, nullptr, 0},
    {"Select Input File", FD_OPEN, "gtk-open", deck_filters, N(deck_filters), nullptr, nullptr, 0},
    {"Capture", FD_SAVE, "gtk-save", jpeg_filters, N(jpeg_filters), jpeg_exts, jpeg_types, N(jpeg_exts)},
    {"Movie", FD_SAVE, "gtk-save", movie_filters, N(movie_filters), nullptr, nullptr, 0},
    {"Export", FD_SAVE, "gtk-save", export_filters, N(export_filters), export_exts, export_types,
     N(export_exts)},
    {"Select Directory", FD_FOLDER, "gtk-open", nullptr, 0, nullptr, nullptr, 0},
};

#undef N

// A static inside the function is built on first use, so no caller can meet it before
// construction. The reference lets callers assign to it directly.
std::string &last_folder()
{
    static std::string s;
    return s;
}

bool is_directory(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Case counts: "a.VLB" does not end with ".vlb".
bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = std::strlen(suffix);
    return n <= s.size() && s.compare(s.size() - n, n, suffix) == 0;
}

// Refuses a text that does not fit together with its terminator and leaves out untouched, so a
// path is never cut short.
bool copy_out(const std::string &s, char *out, size_t size)
{
    if (!out || s.size() + 1 > size) return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

// The working directory by the name the shell gave it ($PWD, which keeps
// the links it went through) when that names it, else its real path; "/"
// when it cannot be told.
std::string current_dir()
{
    struct stat here, pwd_st;
    const char *pwd = std::getenv("PWD");
    if (pwd && pwd[0] == '/' && stat(".", &here) == 0 && stat(pwd, &pwd_st) == 0 &&
        here.st_dev == pwd_st.st_dev && here.st_ino == pwd_st.st_ino)
        return pwd;
    // getcwd with a null buffer allocates the result with malloc, so it has to be released with
    // free.
    std::unique_ptr<char, void (*)(void *)> cwd(getcwd(nullptr, 0), std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

}  // namespace

const file_dialog_kind *file_dialog_kind_info(int kind)
{
    if (kind < 0 || kind >= FILE_DIALOG_KINDS || !kinds[kind].title) return nullptr;
    return &kinds[kind];
}

// A name that already ends in one of the extensions is kept, even when another type is passed in
// extension. Otherwise the ending is replaced: with ".inp", "run.old" becomes "run.inp". Returns
// -1 with path unchanged when the result does not fit.
int append_default_ext(int count, const char *const *extensions, char *path, size_t size,
                       const char *extension)
{
    if (!path) return -1;
    std::string p = path;
    for (int i = 0; i < count; i++)
        if (extensions[i] && ends_with(p, extensions[i])) return 0;
    const char *ext = extension ? extension : (count > 0 ? extensions[0] : nullptr);
    if (!ext) return 0;
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/run" keeps its folder and becomes
    // "/a.b/run.inp".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    p += ext;
    return copy_out(p, path, size) ? 0 : -1;
}

const std::string &file_dialog_last_folder(void)
{
    return last_folder();
}

void set_file_dialog_last_folder(const std::string &folder)
{
    last_folder() = folder;
}

// Tries $PWD first and creates it, for the owner alone, when it is not a directory. mkdir makes
// one level and fails if the name exists, and then $HOME is returned without a check, or "/" when
// it is unset.
std::string file_dialog_start_folder(void)
{
    const char *pwd = std::getenv("PWD");
    if (pwd && pwd[0]) {
        if (is_directory(pwd)) return pwd;
        if (mkdir(pwd, 0700) == 0) return pwd;
    }
    const char *home = std::getenv("HOME");
    return home ? home : "/";
}

// Splits name in place into a bare file name and the remembered folder. In the working directory
// /w, "sub/x.inp" leaves "x.inp" in name and "/w/sub" as folder.
void file_dialog_take_name(char *name)
{
    if (!name || !name[0]) return;
    char *slash = std::strrchr(name, '/');
    if (!slash) return;  // in "."
    std::string dir(name, slash - name);
    // The two ranges overlap, so memmove is needed; the extra 1 carries the terminator along. dir
    // was copied out first because this overwrites it.
    std::memmove(name, slash + 1, std::strlen(slash + 1) + 1);
    if (dir == ".") return;
    // An empty folder part means the only slash stood in front, as in "/x.inp", so the folder is
    // the root.
    if (dir.empty()) dir = "/";
    if (dir[0] != '/') {
        // the chooser wants a full folder name
        dir = current_dir() + "/" + dir;
    }
    last_folder() = dir;
}

// Folder and last extension are dropped before ext is added: "/a/mol.old.inp" with ".coord" gives
// "mol.old.coord". A null ext just removes the extension.
std::string file_type_changed_name(const char *current, const char *ext)
{
    std::string base = current ? current : "";
    size_t slash = base.rfind('/');
    if (slash != std::string::npos) base.erase(0, slash + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    return base + (ext ? ext : "");
}

int file_dialog_accept(int kind, const char *chosen, const char *folder, const char *chosen_ext, char *path,
                       size_t size)
{
    // The folder is remembered before the name is checked, so it is kept even when the call then
    // returns -1.
    if (folder && folder[0]) last_folder() = folder;
    const file_dialog_kind *k = file_dialog_kind_info(kind);
    std::string p = chosen ? chosen : "";
    if (!copy_out(p, path, size)) return -1;
    // Kinds without a type list, such as the open dialogs and the movie one, return the name as
    // chosen. A null chosen_ext falls back to the kind's first extension.
    if (k && k->nr_types > 0) return append_default_ext(k->nr_types, k->extensions, path, size, chosen_ext);
    return 0;
}

// The remembered folder is tested again on each call, since it may have been removed meanwhile.
// The replacement is stored as well, so later calls start from it.
const std::string &file_dialog_open_folder(void)
{
    if (last_folder().empty() || !is_directory(last_folder())) last_folder() = file_dialog_start_folder();
    return last_folder();
}

}  // namespace velmol
