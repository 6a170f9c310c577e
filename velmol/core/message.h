// Message routine of the molecule core.
//
// The core has no windows. Where the program shows a message box (an error,
// a warning or a note for the user), the core calls the message routine.
// By default it prints the text (as it stands) on standard error; the
// GUI installs its own routine that opens a box instead. Tests install one
// that records what was said.
#ifndef VELMOL_CORE_MESSAGE_H
#define VELMOL_CORE_MESSAGE_H

#include <string>

namespace velmol {

// Message kinds, as the message box types of the GUI.
enum { MSG_INFO = 0, MSG_WARNING = 1, MSG_ERROR = 3 };

// text is shown literally (never used as a format); title may be null.
typedef void (*message_routine)(const char *text, const char *title, int type);

// Installs a message routine; null restores the default (standard error).
void set_message_routine(message_routine routine);

// The routine in use.
message_routine get_message_routine(void);

// Passes one message to the routine in use.
void core_message(const char *text, const char *title, int type);

// printf-style convenience: formats into a buffer, then core_message.
void core_messagef(const char *title, int type, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// The diagnostics of one piece of work (the read of a file): while a
// collection is open every core message goes to standard error, as the
// readers' own lines, and the warnings and errors among them are kept for
// one summary afterwards (information is not counted). Collections
// nest (the inner one keeps its own); the routine in use before comes back
// when a collection ends.
class message_collection {
public:
    message_collection();
    ~message_collection();
    message_collection(const message_collection &) = delete;
    message_collection &operator=(const message_collection &) = delete;
    // Messages received and their texts, one after the other.
    int count() const { return count_; }
    const std::string &text() const { return text_; }

private:
    static void collect(const char *text, const char *title, int type);
    message_routine before_;
    message_collection *outer_;
    int count_ = 0;
    std::string text_;
};

// Keeps a copy of every core message said while it lives, without changing
// where the messages go: how a reader carries its diagnostics to its caller.
// Taps nest; each one open sees every message.
class message_tap {
public:
    message_tap();
    ~message_tap();
    message_tap(const message_tap &) = delete;
    message_tap &operator=(const message_tap &) = delete;
    int count() const { return count_; }
    const std::string &text() const { return text_; }

private:
    friend void core_message(const char *text, const char *title, int type);
    message_tap *outer_;
    int count_ = 0;
    std::string text_;
};

// While one lives, the core's reader diagnostics (one per malformed line)
// go to standard output: an action that reads a file says in one box at
// most what came of it.
class reader_notes_to_stdout {
public:
    reader_notes_to_stdout();
    ~reader_notes_to_stdout();
    reader_notes_to_stdout(const reader_notes_to_stdout &) = delete;
    reader_notes_to_stdout &operator=(const reader_notes_to_stdout &) = delete;

private:
    message_routine saved_;
};

}  // namespace velmol

#endif
