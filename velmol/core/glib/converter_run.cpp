/*
 * Gathers a child process's output lines in a heap record and, once the output ends, passes the
 * whole text to read_converter_output and the result to the caller's callback. The record lives
 * from the start until that callback has returned, or is deleted at once when the start fails.
 */
#include "velmol/core/glib/converter_run.h"

#include "velmol/core/glib/child_run.h"
#include "velmol/core/results_reader.h"

namespace velmol {

namespace {

struct converter_run {
    std::string path;
    std::string text;
    converter_done_fn done;
    void *data;
};

void converter_line(child_run *, const std::string &line, int, void *data)
{
    converter_run *c = static_cast<converter_run *>(data);
    c->text += line;
    c->text += '\n';
}

void converter_end(child_run *run, int, void *data)
{
    converter_run *c = static_cast<converter_run *>(data);
    // The collected text belongs to c, so the run can go first.
    child_run_free(run);
    c->done(read_converter_output(c->text, c->path.c_str()), c->data);
    delete c;
}

}  // namespace

int converter_run_start(const std::string &command, const std::string &path, converter_done_fn done,
                        void *data)
{
    converter_run *c = new converter_run{path, std::string(), done, data};
    // an empty input: the converter sees the end of its input at once
    if (child_run_start(command.c_str(), "", 0, converter_line, converter_end, c)) return 1;
    delete c;
    return 0;
}

}  // namespace velmol
