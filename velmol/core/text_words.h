// Blank-separated words and whole-word integers, as the readers of the
// results stream, the build and fragment files and the configuration split
// their lines.
#ifndef VELMOL_CORE_TEXT_WORDS_H
#define VELMOL_CORE_TEXT_WORDS_H

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmol {

namespace coretext {

// The words of a text, split at any white space.
inline std::vector<std::string> words(const char *text)
{
    std::vector<std::string> w;
    const char *p = text;
    while (*p) {
        while (*p && std::isspace((unsigned char)*p)) p++;
        if (!*p) break;
        const char *q = p;
        while (*q && !std::isspace((unsigned char)*q)) q++;
        w.emplace_back(p, q - p);
        p = q;
    }
    return w;
}

// A word that is a whole decimal integer within the int range.
inline bool to_int(const std::string &w, int &v)
{
    if (w.empty()) return false;
    char *end = nullptr;
    long l = std::strtol(w.c_str(), &end, 10);
    if (!end || *end != 0 || l < -2147483647L || l > 2147483647L) return false;
    v = (int)l;
    return true;
}

}  // namespace coretext

}  // namespace velmol

#endif
