// The rules of the Job Parameters form as functions of the deck model and of
// a plain record of the form's controls (texts, on/off and sensitive
// states), so that they run without a display. The window mirrors the
// record onto its widgets and calls these functions from its handlers.
//
// Setting a control through the form_* functions below runs the control's
// rule at once, nested inside the running one, as a widget's signal would:
// a check button that goes off runs the property rule, a combo whose text
// changes runs its job-type rule. Every rule ends by regenerating the
// preview, which marks the deck as changed.
#ifndef QUICKDECK_JOB_RULES_H
#define QUICKDECK_JOB_RULES_H

#include "util/shown_bytes.h"

#include <string>
#include <vector>

#include "quickdeck/basis_catalogue.h"
#include "quickdeck/deck_model.h"
#include "quickdeck/geom_readers.h"

namespace quickdeck {

// The seven property check buttons, in the form's order.
enum prop_button { B_FREQ, B_EFG, B_SPIN, B_POP, B_NMR, B_VCD, B_COSMO, kPropButtons };
extern const char *const prop_button_labels[kPropButtons];

// Job-type combo entries.
extern const char *const qdk_job_type[];  // "Select type ...", "Semiempirical", ...
extern const int qdk_job_type_num;

// Asked before a regeneration would discard text the form did not generate
// (the deck loaded at start, or text typed into the preview); question is
// the text to show. True replaces the text with the generated deck, false
// keeps it.
typedef bool (*replace_question_fn)(const std::string &question, void *data);

// What a save asks the user to see.
struct save_message {
    int type;  // 0 information, 3 error
    std::string title, text;
};

// Shows a save's message and returns once the user has seen it (a modal
// box), so that the save goes on in the order the user reads.
typedef void (*save_message_fn)(const save_message &msg, void *data);

struct form_state {
    int job = 0;                       // active job radio: 0 Single Point Energy, 1 Geometry Optimization
    std::string job_type[2];           // texts of the two job-type combos
    bool job_combo_sensitive[2] = {};  // each follows its radio button
    std::string basis_entry;           // basis label shown
    std::string dft_entry, semi_entry;
    bool basis_sensitive = false, dft_sensitive = false, semi_sensitive = false;
    bool check_on[kPropButtons] = {};
    bool check_sensitive[kPropButtons] = {};
    // Engine style keeps the Geometry label and the Referenced/Included radios
    // sensitive; Pople style makes them insensitive.
    bool geom_mode_sensitive = true;

    std::string preview;       // the deck text shown
    int output_not_saved = 0;  // any control or preview change since start
    // The preview holds text typed into it, which is in no file and not in
    // the model: no regeneration drops it unasked.
    bool preview_typed = false;
    // A regeneration was kept out (Keep): the preview no longer follows the
    // form until the next one that replaces it.
    bool preview_behind = false;
    replace_question_fn ask_replace = nullptr;  // none: the text is kept
    void *ask_data = nullptr;
    // Within one user action the question is asked once: its nested rules
    // regenerate several times.
    int action_depth = 0;
    bool kept_in_action = false;
    std::vector<std::string> dialogs;        // texts shown in the OK dialog, in order
    save_message_fn show_message = nullptr;  // none: messages are only returned
    void *message_data = nullptr;

    const basis_catalogue *catalogue = nullptr;  // labels to values
    bool has_build_file = false;                 // geometry can be referenced
};

// The controls' starting state (no rule runs): Single Point Energy with its
// combo sensitive, both combos "Select type ...", empty basis, "B3LYP" and
// "PM3" shown, basis/DFT/semiempirical insensitive, every property off and
// sensitive.
void form_init(form_state &f, const basis_catalogue *cat, bool has_build_file);

// Regenerates the preview from the model (geometry included while there is
// no build file) and marks the deck changed; a deck loaded at start is
// replaced like a generated one. While the preview holds typed text, the
// question is asked first (once per user action); kept text stays, a save
// writes it, and the preview is behind the form until a regeneration
// replaces it.
void update_preview(form_state &f, deck_model &m);

// The question update_preview asks for the text it would replace.
std::string replace_question_text(const form_state &f);

// The note the window shows beside the preview while it no longer follows
// the form; empty while it does.
std::string preview_behind_text(const form_state &f);

// The preview when the window opens: the current deck's text unchanged when
// it can be read, else a deck generated from the model. Nothing is marked
// changed.
void show_first_preview(form_state &f, deck_model &m, const deck_files &files);

// The Filename entry's text when the window opens: the current deck's file
// name without its directory.
std::string deck_entry_text(const deck_files &files);

// The Filename entry's text after Browse chose path: the bare file name when
// the build file (as named) can be read relative to the chosen directory,
// else the whole path (always the whole path without a build file).
std::string browse_entry_text(const deck_files &files, const std::string &chosen);

// The user typed into the preview: its text is what a save writes (until the
// next regeneration replaces it), and the deck counts as changed.
void form_edit_preview(form_state &f, const std::string &text);

// User actions on the controls; each runs the rules that the control's
// signals run.
void form_choose_job(form_state &f, deck_model &m, int job);
void form_set_job_type(form_state &f, deck_model &m, int which, const char *text);
void form_set_check(form_state &f, deck_model &m, int button, bool on);
void form_set_basis(form_state &f, deck_model &m, const char *label);
void form_set_dft(form_state &f, deck_model &m, const char *functional);
void form_set_semi(form_state &f, deck_model &m, const char *type);
// The text fields: each is one line of the deck, so a text holding a line
// break or another control character is refused with the field's message
// (returned; the model keeps the field's value as it was). Empty when the
// text was taken.
std::string form_set_title(form_state &f, deck_model &m, const char *text);
std::string form_set_memory(form_state &f, deck_model &m, const char *text);
std::string form_set_symmetry(form_state &f, deck_model &m, const char *text);
std::string form_set_charge(form_state &f, deck_model &m, const char *text);
std::string form_set_multiplicity(form_state &f, deck_model &m, const char *text);
void form_set_input_style(form_state &f, deck_model &m, int style);
void form_set_geom_mode(form_state &f, deck_model &m, int mode);

// A text field's message for a text no deck line can hold, empty when the
// text can stand: a line break or any other control character (C0, DEL and
// C1) or a Unicode line or paragraph separator would end the deck line the
// field is written on, or hide part of it. field names the field as the
// form labels it ("Title", "Memory", ...).
std::string field_text_refusal(const char *field, const char *text);
// The same for a text of bytes that may hold a NUL (the bytes a shown file
// name stands for): a NUL is a control character too, and no name can hold
// one; a name cut at it would be another file's.
std::string field_text_refusal(const char *field, const std::string &bytes);

// Names in any bytes are shown as util/shown_bytes.h has it (shown_bytes),
// and read back with bytes_from_shown.

// True when an engine-style deck names its basis: one of its lines begins
// with "BASIS=", "BASIS FILE=" or "SEMI=" (a title or file name that merely
// holds these words does not count).
bool deck_names_basis(const std::string &deck);

// True when the job list (its text) lists the deck: one of its lines begins
// with the deck's file name.
bool job_list_lists(const std::string &list, const std::string &deck_name);

struct save_result {
    bool written = false;      // the deck file was written
    bool end_program = false;  // the window closes
    std::vector<save_message> messages;
    std::string deck_path;  // where the deck went (or would have gone)
};

// OK/Save: nothing is written while neither the form nor the preview
// changed (the program ends). Otherwise the Filename entry's text becomes
// the deck path (".inp" given where the name does not end in "inp"; a bare
// name goes beside the build file, or without one beside the current deck).
// Refused, with the window staying, when the file name holds a control
// character (the job list holds it on one line), when a referenced
// geometry's build file is not beside the deck, when a build file whose name
// no GEOM line can hold is referenced, when an engine deck names no basis
// (deck_names_basis), or when the deck cannot be written (the job list is
// then left alone). Names in messages are shown as shown_bytes shows them. The standalone information
// of an included geometry comes before the basis check and the write. A
// written deck with referenced geometry is entered once in the build file's
// job list. Each message goes to f.show_message when it arises, and all are
// returned.
save_result save_deck(form_state &f, deck_model &m, deck_files &files, const char *entry_text);

// True when OK/Save would write the deck (the button then reads "Save",
// else "OK"): anything changed in the form or the preview.
bool save_would_write(const form_state &f);

}  // namespace quickdeck

#endif
