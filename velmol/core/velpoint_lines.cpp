// The lines velpoint writes on its standard output.
#include "velmol/core/velpoint_lines.h"

#include <cstdlib>
#include <cstring>

namespace velmol {

namespace {

bool starts(const std::string &s, const char *p)
{
    return s.compare(0, std::strlen(p), p) == 0;
}

bool ends(const std::string &s, const char *p)
{
    size_t n = std::strlen(p);
    return s.size() >= n && s.compare(s.size() - n, n, p) == 0;
}

// Beginnings of velpoint's failure lines: its own ("Cannot read molecular
// data", "Cannot compute ..."), and the texts of the routines whose failure
// ends a command without a file.
const char *const failure_starts[] = {
    "Cannot ",
    "Electrostatic potential not available",
    "Output fout_double_scalar_property: cannot",
    "Elepot pot_ints: thread",
    "Partial density: cannot understand motype",
    "Partial spin density: cannot understand motype",
    "Density fill_mo: Molecular Orbital",
    "Chelp chelpg: ",
    "CHELP has not been properly initialized",
    "Usage: velpoint",
    "Main: cannot allocate",
    "Input add_exeq: cannot allocate",
};

// Lines about one side of a density made from two sides: the command goes on
// with the other side, or ends with its own line.
const char *const one_side[] = {"Alpha Orbitals ", "Beta Orbitals ", "Localized Alpha Orbitals ",
                                "Localized Beta Orbitals "};

}  // namespace

int velpoint_line_kind(const char *line, int *pid, std::string *path)
{
    if (!line) return VELPOINT_LINE_PROGRESS;
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (starts(s, "Process ID is ")) {
        char *end = nullptr;
        long v = std::strtol(s.c_str() + 14, &end, 10);
        if (end == s.c_str() + 14 || v <= 0) return VELPOINT_LINE_PROGRESS;
        if (pid) *pid = (int)v;
        return VELPOINT_LINE_PID;
    }
    for (const char *p : {"Property file: ", "CHELPG report: "})
        if (starts(s, p)) {
            if (path) *path = s.substr(std::strlen(p));
            return VELPOINT_LINE_SUCCESS;
        }
    if (s == " ABORTED") return VELPOINT_LINE_FAILURE;
    for (const char *p : failure_starts)
        if (starts(s, p)) return VELPOINT_LINE_FAILURE;
    if (ends(s, " not available for current molecule")) {
        for (const char *p : one_side)
            if (starts(s, p)) return VELPOINT_LINE_PROGRESS;
        return VELPOINT_LINE_FAILURE;
    }
    return VELPOINT_LINE_PROGRESS;
}

}  // namespace velmol
