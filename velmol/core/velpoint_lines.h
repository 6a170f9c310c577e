// The lines velpoint writes on its standard output, as its callers read them.
//
// A caller reads velpoint's output line by line and acts on the first line
// that is not progress: a success line gives the file written, a failure line
// says that no result will come. The end of the output before either is a
// failure too (velpoint ended without its line).
#ifndef VELMOL_CORE_VELPOINT_LINES_H
#define VELMOL_CORE_VELPOINT_LINES_H

#include <string>

namespace velmol {

enum {
    VELPOINT_LINE_PROGRESS,  // any other line: the run goes on
    VELPOINT_LINE_PID,       // "Process ID is %d": the process to stop on cancel
    VELPOINT_LINE_SUCCESS,   // "Property file: <path>" (a grid file) or "CHELPG report: <path>"
    VELPOINT_LINE_FAILURE    // the run or the command failed: no file comes
};

// Kind of one line (a line end at its end is ignored). A pid line stores the
// process id in *pid, a success line the file's path in *path (either may be
// null).
int velpoint_line_kind(const char *line, int *pid, std::string *path);

}  // namespace velmol

#endif
