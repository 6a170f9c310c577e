// What the builder's Calculation and File/Open Recent menus show, and the
// command lines of the programs their items start, without any widget.
//
// The Calculation menu offers one entry per deck of the build file's job
// list <build base>.ils (at most 50), then the deck last used on its own
// (the first line of ~/.velmol/standalone); a model that has no list offers
// the deck named in the palette's import entry instead. Every name that
// reaches /bin/sh is one single-quoted word (shell_quote), whatever it holds.
#ifndef VELMOL_BUILDER_CALC_MENU_H
#define VELMOL_BUILDER_CALC_MENU_H

#include <string>
#include <vector>

#include "velmol/core/config.h"

namespace velmol {

enum { MAX_JOB_ENTRIES = 50, MAX_RECENT_ITEMS = 5 };

// One job of the Calculation menu.
struct job_entry {
    std::string label;   // the menu entry's text
    std::string deck;    // the deck's path ("ifn")
    std::string output;  // <deck base>.out beside it ("ofn")
    int standalone = 0;  // 1: the stand-alone deck or the import entry's deck
    int separator = 0;   // 1: a separator comes before this entry
};

// The job list of a build file: the name from its last "." on replaced by
// ".ils" (".ils" appended without a "."); "" for no name or "untitled".
std::string job_list_path(const char *build_file);

// The deck named by the import entry: the text when its last extension is
// exactly ".inp", else "".
std::string chosen_deck(const char *entry_text);

// The menu's job entries, in order. deck: the chosen deck or null/"";
// standalone_file: the path of the per-user "standalone" file (may be
// missing). Missing files contribute nothing.
std::vector<job_entry> calculation_entries(const char *build_file, const char *deck,
                                           const char *standalone_file);

// The first count lines of a text file, line ends dropped (lines of at most
// 255 characters; the rest of a longer line is dropped). Empty when the file
// cannot be read, or the reading rule of shared directories refuses it
// (another user's list, a link or FIFO put at its name: said on standard
// error).
std::vector<std::string> first_lines(const char *path, int count);

// A file of the per-user directory: $HOME/.velmol/<name> ("" without HOME).
std::string per_user_file(const char *name);

// Command lines of the Calculation menu's starters, with the programs of
// the configuration c.
// quickdeck: `quickdeck 'build' ['deck']`, or `quickdeck -none 'deck'` for a
// deck without build file (standalone 1).
std::string quickdeck_command(const configuration &c, const char *build_file, const char *deck,
                              int standalone);
// velsubmit with the one deck.
std::string velsubmit_command(const configuration &c, const char *deck);
// The serial engine in the deck's directory, the deck on its standard input.
std::string serial_job_command(const configuration &c, const char *deck);
// Starts that command with its output into a fresh <deck base>.out and its
// diagnostics into a fresh <deck base>.log beside the deck, both opened
// here (fresh_file_open: no link another user planted is followed). The
// process id, or -1 with the reason in *why.
int start_serial_job(const configuration &c, const char *deck, std::string *why);
// What the builder's status bar says of a serial job of the deck: at its
// start, and once its process has ended, from what its output ends on (the
// end marker, the engine's error line, or neither).
std::string serial_job_started_text(const char *deck, int pid);
std::string serial_job_ended_text(const char *deck);
// The web job submitter with its configured parameters and the deck.
std::string web_job_command(const configuration &c, const char *deck);

}  // namespace velmol

#endif
