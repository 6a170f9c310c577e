#include "velmol/core/glib/converter_run.h"

#include "velmol/core/glib/child_run.h"
#include "velmol/core/message.h"
#include "velmol/core/results_reader.h"

#include <glib.h>

#include <utility>

namespace velmol {

namespace {

struct converter_run {
    std::string path;
    std::string text;
    converter_done_fn done;
    void *data;
    bool at_end;  // the stream's end line came: nothing after it is read
};

// The lines the stream reader stops at.
bool ends_stream(const std::string &line)
{
    return line.compare(0, 4, "$end") == 0 || line.compare(0, 6, "$read=") == 0;
}

void converter_line(child_run *run, const std::string &line, int last, void *data)
{
    converter_run *c = static_cast<converter_run *>(data);
    if (c->at_end) return;
    c->text += line;
    c->text += '\n';
    if (!last && ends_stream(line)) {
        // a converter may keep its output open after the stream: it is
        // ended rather than waited for
        c->at_end = true;
        child_run_cancel(run);
    }
}

void converter_end(child_run *run, int, void *data)
{
    converter_run *c = static_cast<converter_run *>(data);
    child_run_free(run);
    c->done(read_converter_output(c->text, c->path.c_str()), c->data);
    delete c;
}

struct converter_wait {
    GMainLoop *loop;
    int ended;
    model_read read;
};

void converter_waited(model_read read, void *data)
{
    converter_wait *w = static_cast<converter_wait *>(data);
    w->read = std::move(read);
    w->ended = 1;
    g_main_loop_quit(w->loop);
}

// A read that ended before any reader ran, with what was said on the way.
model_read said_only(const message_tap &tap)
{
    model_read none;
    none.message_count = tap.count();
    none.messages = tap.text();
    return none;
}

}  // namespace

int converter_run_start(const std::string &command, const std::string &path, converter_done_fn done,
                        void *data)
{
    converter_run *c = new converter_run{path, std::string(), done, data, false};
    // an empty input: the converter sees the end of its input at once
    if (child_run_start(command.c_str(), "", 0, converter_line, converter_end, c)) return 1;
    delete c;
    return 0;
}

model_read read_input(const char *path, const std::vector<converter_entry> &converters)
{
    converter_wait w = {nullptr, 0, model_read()};
    {
        message_tap tap;
        std::string command;
        const int kind = choose_input_reader(path, converters, &command);
        if (kind == INPUT_NONE) return said_only(tap);  // choose_input_reader has said why
        if (kind != INPUT_CONVERTER) return get_input(path, converters);
        w.loop = g_main_loop_new(nullptr, FALSE);
        if (!converter_run_start(command, path, converter_waited, &w)) {
            g_main_loop_unref(w.loop);
            core_messagef("VELMol input error", MSG_ERROR, "Cannot start the converter:\n %s\n",
                          command.c_str());
            return said_only(tap);
        }
    }
    if (!w.ended) g_main_loop_run(w.loop);
    g_main_loop_unref(w.loop);
    return std::move(w.read);
}

}  // namespace velmol
