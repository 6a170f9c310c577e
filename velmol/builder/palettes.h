// Rules of the builder's side-frame palettes that need no display: the
// periodic table's records and texts, the hybrid buttons' templates, icons
// and tooltips, which element block or template a hybrid choice loads, the
// fragment library's pages and listings, the segment preview's framing and
// view settings, and the user fragment library's names and files.
//
// Listings have no fixed capacity: every matching file is listed.
#ifndef VELMOL_BUILDER_PALETTES_H
#define VELMOL_BUILDER_PALETTES_H

#include <string>
#include <vector>

#include "velmol/core/config.h"
#include "velmol/core/molecule_read.h"
#include "velmol/core/records.h"

namespace velmol {

// ---------------------------------------------------------------- elements

// A record of the periodic table: name, symbol, atomic number and weight as
// texts.
struct element_record {
    const char *name;
    const char *symbol;
    const char *number;
    const char *weight;
};

enum { PALETTE_RECORDS = 109, PALETTE_ELEMENTS = 103 };

// Record of element index e (Z - 1), null outside 0..108.
const element_record *palette_element(int e);
// The place of its button: column 1..18 and row 1..10 (La and Ac in column
// 3, Ce..Lu in row 9 and Th..Lr in row 10 from column 4, Rf..Mt in row 7).
// 0 outside the table.
int palette_place(int e, int *column, int *row);
// "%s  n:%s w:%s" (name, number, weight); empty outside the table.
std::string element_tooltip(int e);
// The button's label markup "<span size=\"small\">%-s</span>" with the symbol.
std::string element_button_markup(int e);
// The big label's markup "<span size=\"xx-large\">%s</span>" with the symbol
// (upper-case first letter, lower-case second).
std::string element_label_markup(int e);

// ---------------------------------------------------------------- hybrids

// Number of hybrid buttons the element logic uses (hybrids 0..21).
enum { PALETTE_HYBRIDS = 22 };

// The names ending in suffix in dir, sorted ascending; suffix "DIRECTORY"
// lists the subdirectories. A missing directory gives an empty list.
std::vector<std::string> palette_listing(const std::string &dir, const char *suffix);

// The hybrid templates of the custom blocks directory (".vlm", name order).
std::vector<std::string> hybrid_templates(const char *custom_blocks);
// The template's tooltip: the text after its last "-" up to the following
// "."; empty without "-" or without "." after it.
std::string block_tooltip(const std::string &file);
// Its icons: the name with its extension (from the last ".") replaced by
// ".xpm" (off 0) or "_dis.xpm" (off 1).
std::string block_icon(const std::string &file, int off);

// 1 when the element block of hybrid n is readable for the force field.
int hybrid_block_readable(const char *basic_blocks, int ff_type, int element, int hybrid);
// Whether hybrid button n is offered: its block is readable, or the
// Unrestricted mode takes the template instead.
int hybrid_offered(const char *basic_blocks, int ff_type, int element, int hybrid, int unrestricted);

// The segment of a hybrid choice: the element block of hybrid n (at most 21)
// when it is readable, else the template file (a path) with the element on
// atom 0 (types sybyl and uff) and every other atom untyped (Sybyl 32, UFF
// 0). Null when neither can be read. The attach atom is set when missing.
// The files are read as get_input reads them, with the converters given.
model *load_hybrid_segment(const char *basic_blocks, const std::string &template_path, int ff_type,
                           int element, int hybrid, int sybyl, int uff,
                           const std::vector<converter_entry> &converters);

// ---------------------------------------------------------------- fragments

// The page name of the user's fragment library.
extern const char *const USER_LIB_PAGE;

// The fragment notebook's pages: the subdirectories of the fragment
// library in name order, "ORGANOMETALLICS" moved to the second-to-last
// place, then "USER LIB.".
std::vector<std::string> fragment_pages(const char *fragment_lib);
// The directory of a page: the user fragment directory for "USER LIB.",
// else <fragment_lib>/<page>.
std::string fragment_dir(const char *fragment_lib, const char *user_fragments, const std::string &page);
// The rows of a page's list: its ".vlf" files, names cut at their last ".".
std::vector<std::string> fragment_rows(const std::string &dir);
// 1 for the pages whose tab is drawn blue ("ORGANOMETALLICS", "TS").
int fragment_page_blue(const std::string &page);

// A fragment file read and completed: the read (no molecule when the file
// cannot be read), the text of the "Connectivity & Bonds" box (empty: no
// box) and whether the box is a warning (a detection failed, or UFF symbols
// had to be detected).
struct fragment_read : molecule_read {
    std::string report;
    int warning = 0;
};

// Reads a fragment file and completes what it lacks (equivalent build file,
// else detected bonds and symbols). The file is read as get_input reads it,
// with the converters given.
fragment_read load_fragment(const std::string &path, const std::vector<converter_entry> &converters);

// ---------------------------------------------------------------- preview

// The view settings one segment hands to the next.
struct segment_view {
    int draw_mode = 5;  // Ball&StickII
    int h_hide = 0;
    int labels = 0;
};
// The settings of a segment (the defaults for null).
segment_view segment_view_of(const model *m);
// Puts a new segment into the preview (the old one must be freed by the
// caller first): pointer position 0, the settings, the attach ring, the
// attach atom when missing, view_ready cleared. With framing the camera
// distance is fitted (2.414213562373095 times the larger half extent in x
// and y, at least 10) and the segment centred; without it the distance is
// 10 and the block is shown as stored.
void put_segment(model_data *preview, model *m, const segment_view &view, int framing);

// The camera distance after a button-2 drag of dy pixels over an area of
// the given height: 40 dy / height added, kept within 5..120.
float preview_zoom(float distance, double dy, int height);
// The attach atom a click chooses among hit atoms (nearest first): the
// first that is bonded to exactly one other atom, else -1.
int preview_attach_choice(const model *m, const std::vector<int> &atoms_nearest_first);
// The view mode of a popup item number 3..11 (-1 for the others).
int preview_popup_mode(int item);

// ---------------------------------------------------------------- user library

// The save-name entry's text after a change: a non-empty text without
// ".vlf" gets it appended.
std::string with_vlf_extension(const std::string &text);
// 1 when a save name stays inside the user fragment directory (not empty,
// no "/", not "." or "..", no ".." part), else 0 with the reason in why.
int user_fragment_name_ok(const std::string &name, std::string *why);
// Writes the preview's segment as <user_fragments>/<name> (name with its
// ".vlf"), through a temporary file and a rename. The file loads back with
// the same elements, types and bonds. 1 written; 0 with the message for the
// user (bad name, no segment, cannot write).
int save_user_fragment(const char *user_fragments, const std::string &name, model *segment,
                       std::string *message);

}  // namespace velmol

#endif
