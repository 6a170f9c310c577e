// The value in force of a typed field that acts on every keystroke (see the header).
#include "velmol/core/field_edit.h"

#include <cctype>

namespace velmol {

// Keeps two texts, the one in force and the one from before the edit, and moves between them as
// the store accepts or refuses. Typing "1", "1e3", "1e308" over "5" stores the first two; if the
// last is refused, "5" is stored again.
field_edit::field_edit(const char *shown) : in_force_(shown ? shown : "") {}

int field_edit::changed(const char *text, const field_store &store, std::string *message)
{
    if (!editing_) {
        kept_ = in_force_;
        editing_ = true;
    }
    std::string why;
    if (store(text ? text : "", &why)) {
        in_force_ = text ? text : "";
        if (message) message->clear();
        return 1;
    }
    // When nothing was accepted since the edit began, the document still holds the kept value and
    // needs no second store.
    if (in_force_ != kept_) {
        store(kept_.c_str(), nullptr);
        in_force_ = kept_;
    }
    if (message) *message = why + field_kept_text(kept_);
    return 0;
}

void field_edit::written(const char *text)
{
    in_force_ = text ? text : "";
    editing_ = false;
}

void field_edit::ended()
{
    editing_ = false;
}

std::string field_kept_text(const std::string &kept)
{
    size_t a = 0, b = kept.size();
    while (a < b && std::isspace((unsigned char)kept[a])) ++a;
    while (b > a && std::isspace((unsigned char)kept[b - 1])) --b;
    if (a == b) return " The value in force is unchanged.";
    return " The value in force stays " + kept.substr(a, b - a) + ".";
}

}  // namespace velmol
