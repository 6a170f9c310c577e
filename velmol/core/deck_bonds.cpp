// The bonds of a deck's build file onto the molecule read from the deck.
#include "velmol/core/deck_bonds.h"

#include <cstdio>

#include "velmol/core/results_reader.h"
#include "velmol/core/traj_grid.h"

namespace velmol {

int bonds_fit_model(const model *shown, const model *other)
{
    if (!shown || !other || shown->nr_atoms != other->nr_atoms) return 0;
    for (int i = 0; i < shown->nr_atoms; i++)
        if (shown->atom_type[i] != other->atom_type[i]) return 0;
    for (int j = 0; j < other->nr_bonds; j++) {
        const int *b = other->bonds[j];
        if (b[0] < 0 || b[0] >= shown->nr_atoms || b[1] < 0 || b[1] >= shown->nr_atoms) return 0;
    }
    return 1;
}

int replace_model_bonds(model *shown, const model *other)
{
    if (!reserve_model(shown, shown->nr_atoms, other->nr_bonds)) return 0;
    for (int j = 0; j < other->nr_bonds; j++)
        for (int k = 0; k < 3; k++) shown->bonds[j][k] = other->bonds[j][k];
    shown->nr_bonds = other->nr_bonds;
    return 1;
}

int take_deck_build_file_bonds(model *m, const char *deck, const std::vector<converter_entry> &converters)
{
    if (!m) return DECK_BONDS_NONE;
    char vlb[CONF_PATH * 2];
    if (!get_referenced_vlb_file(deck, vlb)) return DECK_BONDS_NONE;
    model_read other = get_input(vlb, converters);
    if (!other) return DECK_BONDS_UNREADABLE;
    // A build file edited since the deck was written may not be the
    // molecule any more: its rows would name atoms that are not there.
    if (!bonds_fit_model(m, other.get())) {
        std::fprintf(stderr, "The bonds of %s do not fit the molecule of %s: not used.\n", vlb, deck);
        return DECK_BONDS_NOT_FITTING;
    }
    if (!replace_model_bonds(m, other.get())) {
        std::fprintf(stderr, "Cannot allocate memory for bonds!\n");
        return DECK_BONDS_NO_MEMORY;
    }
    return DECK_BONDS_TAKEN;
}

}  // namespace velmol
