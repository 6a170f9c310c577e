// Basis-set catalogue and basis-name normaliser.
#include "quickdeck/basis_catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quickdeck/deck_model.h"
#include "util/indexes.h"

namespace quickdeck {

// Catalogues the .bas files of a basis directory and its direct sub-directories, looks labels up
// in that catalogue, and brings written basis names to one plain spelling. get_basis_listing fills
// two parallel vectors, where one index gives both the label and its value, and basis_value
// depends on them staying aligned. normalize_basis_name works on its argument alone and needs no
// catalogue.
const char *const kDefaultBasisDir = "/usr/local/share/VEL/BASDIR";

namespace {

const int kListingCapacity = 5000;

// The names in dir ending in suffix (or its sub-directories for
// "DIRECTORY"), in byte order.
std::vector<std::string> listing(const std::string &dir, const char *suffix)
{
    std::vector<char *> names(kListingCapacity, nullptr);
    int count = 0;
    if (get_dir_listing(dir.c_str(), names.data(), &count, suffix, kListingCapacity) == 2)
        std::fprintf(stderr, "More than %d entries in %s: only the first are catalogued.\n", kListingCapacity,
                     dir.c_str());
    std::vector<std::string> out;
    // Each name is copied and then freed here, so the caller gets strings that own their text.
    for (int i = 0; i < count; i++) {
        out.emplace_back(names[size_t(i)]);
        std::free(names[size_t(i)]);
    }
    return out;
}

std::string up_to_last_dot(const std::string &name)
{
    // Only the last extension goes: "a.b.bas" becomes "a.b", and a name without a dot is kept
    // whole.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool ends_with(const std::string &s, const char *tail)
{
    size_t n = std::strlen(tail);
    // The size test must come first, or the subtraction would wrap for a name shorter than the
    // tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// Orders by first byte, then length, then the remaining bytes, so "6-31g" comes before "6-311g",
// which plain byte order would reverse. Empty names come first.
void sort_string_array_alpha_length(std::vector<std::string> &names)
{
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        unsigned char fa = a.empty() ? 0 : (unsigned char)a[0];
        unsigned char fb = b.empty() ? 0 : (unsigned char)b[0];
        if (fa != fb) return fa < fb;
        if (a.size() != b.size()) return a.size() < b.size();
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
}

std::string get_basis_listing(basis_catalogue &cat)
{
    const char *env = std::getenv("VEL_BASDIR");
    std::string dir;
    if (env && isadirectory(env)) {
        dir = env;
    } else {
        std::fprintf(stderr,
                     "VEL_BASDIR environmental variable is not set to a valid directory!\n"
                     "Trying default VEL_BASDIR %s\n",
                     kDefaultBasisDir);
        std::fflush(stderr);
        dir = kDefaultBasisDir;
    }
    // Drops any earlier content and puts an empty entry at index 0, so the first file gets index 1
    // in both vectors.
    cat.basis_labels.assign(1, "");
    cat.basies_o.assign(1, "");
    std::vector<std::string> files = listing(dir, ".bas");
    sort_string_array_alpha_length(files);
    for (const std::string &f : files) {
        cat.basis_labels.push_back(up_to_last_dot(f));
        // Files of the main directory are stored by bare name, those of sub-directories below by
        // full path with extension.
        cat.basies_o.push_back(up_to_last_dot(f));
    }
    for (const std::string &sub : listing(dir, "DIRECTORY")) {
        std::vector<std::string> subfiles = listing(dir + "/" + sub, ".bas");
        sort_string_array_alpha_length(subfiles);
        for (const std::string &f : subfiles) {
            cat.basis_labels.push_back(up_to_last_dot(f));
            cat.basies_o.push_back(dir + "/" + sub + "/" + f);
        }
    }
    // Counts the empty entry as well: three files give 4.
    cat.basis_labels_num = int(cat.basis_labels.size());
    return dir;
}

std::string basis_value(const basis_catalogue &cat, const char *label)
{
    if (blank(label)) return "";
    // Holds pointers into the catalogue's own strings, so the catalogue must not change before the
    // lookup is done.
    std::vector<const char *> labels;
    for (const std::string &l : cat.basis_labels) labels.push_back(l.c_str());
    int i = resolve_entry_num(labels.data(), int(labels.size()), label);
    return i < 0 ? "" : cat.basies_o[size_t(i)];
}

// Drops punctuation, lowers the case and spells out stars, so "6-31G**" and "6-31G(d,p)" both give
// "631gdp". Null gives an empty name.
std::string normalize_basis_name(const char *name)
{
    std::string r;
    // The limit counts characters read, dropped ones included, so anything after the first 50 is
    // ignored.
    for (int i = 0; name && name[i] && i < 50; i++) {
        char c = name[i];
        if (std::strchr(",-() =", c)) continue;
        r += char(std::tolower((unsigned char)c));
    }
    // The double star is tested first, since such a name also ends in a single one.
    if (ends_with(r, "**"))
        r.replace(r.size() - 2, 2, "dp");
    else if (ends_with(r, "*"))
        r.replace(r.size() - 1, 1, "d");
    if (ends_with(r, ".bas")) r.resize(r.size() - 4);
    if (r.compare(0, 6, "extra/") == 0) r.erase(0, 6);
    if (r.compare(0, 4, "pol/") == 0) r.erase(0, 4);
    // Any path still left is cut, keeping what follows the last slash.
    size_t slash = r.rfind('/');
    if (slash != std::string::npos) r.erase(0, slash + 1);
    return r;
}

}  // namespace quickdeck
