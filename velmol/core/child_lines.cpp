// Line assembly for child output read in pieces.
#include "velmol/core/child_lines.h"

#include <cerrno>
#include <unistd.h>

namespace velmol {

// The state lives in cl, so a line may span calls. After child_lines_end further bytes are
// ignored.
void child_lines_feed(child_lines *cl, const char *data, size_t len)
{
    if (!cl || !data || cl->ended) return;
    for (size_t i = 0; i < len; ++i) {
        char c = data[i];
        // The flag outlives the call, so a CR at the end of one piece and an LF at the start of
        // the next end one line. "a\r\r\n" gives "a" and one empty line.
        if (c == '\n' && cl->after_cr) {  // the second half of CR LF
            cl->after_cr = false;
            continue;
        }
        cl->after_cr = c == '\r';
        if (c == '\n' || c == '\r' || c == '\0') {
            cl->ready.push_back(std::move(cl->partial));
            cl->partial.clear();
        } else if (cl->partial.size() < cl->max_line) {
            cl->partial += c;
        }
    }
}

void child_lines_end(child_lines *cl)
{
    if (cl) cl->ended = true;
}

int child_lines_next(child_lines *cl, std::string *line)
{
    if (!cl) return CHILD_LINE_END;
    if (!cl->ready.empty()) {
        if (line) *line = std::move(cl->ready.front());
        cl->ready.pop_front();
        return CHILD_LINE;
    }
    if (!cl->ended) return CHILD_LINE_NONE;
    // partial holds unfinished bytes before the end too, so it is handed out here, after the ended
    // test, and at most once.
    if (!cl->last_taken && !cl->partial.empty()) {
        cl->last_taken = true;
        if (line) *line = std::move(cl->partial);
        cl->partial.clear();
        return CHILD_LINE_LAST;
    }
    return CHILD_LINE_END;
}

int child_lines_read(child_lines *cl, int fd)
{
    if (!cl) return 0;
    if (cl->ended) return 0;
    char buf[4096];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r > 0) {
            child_lines_feed(cl, buf, (size_t)r);
            return 1;
        }
        if (r < 0 && errno == EINTR) continue;
        // Nothing waiting is not the end: 1 tells the caller to keep watching fd.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 1;
        child_lines_end(cl);
        return 0;
    }
}

}  // namespace velmol
