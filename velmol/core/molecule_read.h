// What one read of a molecule file gives its caller: the molecule, owned
// (null when the file could not be read), what the file itself supplied,
// and what the reader said about it on the way.
#ifndef VELMOL_CORE_MOLECULE_READ_H
#define VELMOL_CORE_MOLECULE_READ_H

#include <memory>
#include <string>

#include "velmol/core/records.h"

namespace velmol {

// Whether the file gave the connectivity, the Sybyl types and the UFF types
// (1) or left them to be found (0). The completion of a molecule
// (model_autodetect_data) sets them as it fills what was missing.
struct file_gave {
    int bonds_given = 0;
    int sybyl_given = 0;
    int uff_given = 0;
};

// Viewer and builder molecules are one record (records.h), freed alike.
struct record_deleter {
    void operator()(model *m) const { destroy_model(m); }
};

struct molecule_read : file_gave {
    std::unique_ptr<model, record_deleter> value;
    // The messages the read passed to the message routine (they went out
    // as always; these are copies), one after the other.
    int message_count = 0;
    std::string messages;

    model *get() const { return value.get(); }
    model *operator->() const { return value.get(); }
    // Hands the molecule to a caller that keeps raw records (the document,
    // the undo list); the read no longer owns it.
    model *release() { return value.release(); }
    explicit operator bool() const { return value != nullptr; }
};

// The names say which role the record plays: a viewer molecule, or a
// builder molecule with its build record.
typedef molecule_read model_read;
typedef molecule_read bmodel_read;

}  // namespace velmol

#endif
