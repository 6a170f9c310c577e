// Whole lines out of a child's output that arrives in pieces.
//
// A child writes through a pipe in pieces of any size (stdio writes 4096
// bytes at a time into a pipe), so a read on a non-blocking descriptor may
// end in the middle of a line. child_lines keeps the part of a line that has
// not ended yet between reads and hands out whole lines only. Lines end at
// line feed, carriage return, carriage return and line feed (one ending, also
// when the two arrive in different pieces) or NUL; the ending is not part of
// the line. At end of output a last piece without an ending is handed out as
// a line of its own, flagged, so a caller can tell a cut line from a whole
// one.
//
// No GLib here: the window runner feeds it from an io watch, and tests feed it
// bytes directly.
#ifndef VELMOL_CORE_CHILD_LINES_H
#define VELMOL_CORE_CHILD_LINES_H

#include <cstddef>
#include <deque>
#include <string>

namespace velmol {

struct child_lines {
    std::string partial;            // bytes of the line not ended yet
    std::deque<std::string> ready;  // whole lines not yet taken
    size_t max_line = 65536;        // bytes of a line beyond this are dropped
    bool after_cr = false;          // the last byte fed ended a line with CR
    bool ended = false;             // end of output has been fed
    bool last_taken = false;        // the unterminated last piece has been taken
};

enum child_line_result {
    CHILD_LINE = 1,       // a whole line
    CHILD_LINE_LAST = 2,  // the last piece of the output, which had no ending
    CHILD_LINE_NONE = 0,  // nothing whole yet: read more
    CHILD_LINE_END = -1,  // the output has ended and every line was taken
};

// Feeds len bytes as read from the child.
void child_lines_feed(child_lines *cl, const char *data, size_t len);

// Tells that the child's output has ended (end of file or a read error).
void child_lines_end(child_lines *cl);

// Takes the next line into *line. Returns one of child_line_result.
int child_lines_next(child_lines *cl, std::string *line);

// Reads what fd has waiting (without blocking when fd is non-blocking) into
// the assembler: 1 when bytes were read or there is nothing yet, 0 when the
// output has ended (end of file or an error; child_lines_end was called).
int child_lines_read(child_lines *cl, int fd);

}  // namespace velmol

#endif
