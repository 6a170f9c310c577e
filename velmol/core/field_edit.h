// The value in force of a typed field that acts on every keystroke.
//
// While the user edits a field, each text that is one whole accepted value
// is stored at once; a text the field refuses (half typed, out of range, no
// number) puts back the value the field held before the edit began, and its
// message says which value stays. So "1e308" typed key by key never leaves
// the 1000 of its prefix "1e3" in force: what the window uses, saves and
// passes on is always the value of a text it showed as accepted, and that
// text's value is the one before the edit whenever the field shows red.
//
// An edit begins with the first change after the field was made, written
// by the window, or left (focus out, Enter); the window's own writes are
// values in force and end any edit.
#ifndef VELMOL_CORE_FIELD_EDIT_H
#define VELMOL_CORE_FIELD_EDIT_H

#include <functional>
#include <string>

namespace velmol {

// Stores the value of a text into the document: 1 when taken; otherwise 0,
// the document left as it was and the reason in *message (when given).
using field_store = std::function<int(const char *text, std::string *message)>;

class field_edit {
public:
    // A field showing text, whose value is in force.
    explicit field_edit(const char *shown = "");
    // The user changed the text to text. 1 when store took it. Otherwise
    // 0: the value from before the edit is stored again (store of its text)
    // when another was in force meanwhile, and *message (when given) is the
    // refusal followed by which value stays.
    int changed(const char *text, const field_store &store, std::string *message);
    // The window wrote text, a value in force, into the field.
    void written(const char *text);
    // The user left the field: the next change begins a new edit.
    void ended();
    // The text whose value is in force now.
    const std::string &in_force() const { return in_force_; }

private:
    std::string in_force_;  // text of the value in force
    std::string kept_;      // text of the value in force when the edit began
    bool editing_ = false;
};

// The words a refused field's message ends with: which value stays.
std::string field_kept_text(const std::string &kept);

}  // namespace velmol

#endif
