#include "velmol/core/message.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace velmol {

namespace {

void default_routine(const char *text, const char *title, int type)
{
    (void)type;
    (void)title;
    // The text carries its own line ends, as the diagnostics of the readers.
    std::fputs(text ? text : "", stderr);
}

// Where messages go: the installed routine (the program's terminal or
// dialogs, or the innermost collection's) and the innermost collection and
// tap, which nest as their scopes do.
struct message_route {
    message_routine current = default_routine;
    message_collection *collection = nullptr;
    message_tap *tap = nullptr;
} route;

}  // namespace

message_collection::message_collection() : before_(route.current), outer_(route.collection)
{
    route.collection = this;
    route.current = collect;
}

message_collection::~message_collection()
{
    route.collection = outer_;
    route.current = before_;
}

void message_collection::collect(const char *text, const char *, int type)
{
    std::fputs(text ? text : "", stderr);
    // information is no problem of the work: on standard error only
    if (!route.collection || type == MSG_INFO) return;
    route.collection->count_++;
    route.collection->text_ += text ? text : "";
}

void set_message_routine(message_routine routine)
{
    route.current = routine ? routine : default_routine;
}

message_routine get_message_routine(void)
{
    return route.current;
}

message_tap::message_tap() : outer_(route.tap)
{
    route.tap = this;
}

message_tap::~message_tap()
{
    route.tap = outer_;
}

void core_message(const char *text, const char *title, int type)
{
    for (message_tap *t = route.tap; t; t = t->outer_) {
        t->count_++;
        t->text_ += text ? text : "";
    }
    route.current(text ? text : "", title ? title : "", type);
}

void core_messagef(const char *title, int type, const char *fmt, ...)
{
    char small[1024];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n >= 0 && n < (int)sizeof small) {
        va_end(ap2);
        core_message(small, title, type);
        return;
    }
    std::string big(n > 0 ? (size_t)n + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(&big[0], big.size(), fmt, ap2);
    va_end(ap2);
    core_message(big.c_str(), title, type);
}

reader_notes_to_stdout::reader_notes_to_stdout() : saved_(get_message_routine())
{
    set_message_routine([](const char *text, const char *, int) {
        std::fputs(text ? text : "", stdout);
        std::fflush(stdout);
    });
}

reader_notes_to_stdout::~reader_notes_to_stdout()
{
    set_message_routine(saved_);
}

}  // namespace velmol
