// Prints the deck that quickdeck writes for a build file: a Hartree-Fock
// STO-3G single point with the given charge and multiplicity, in Pople style
// or in the engine's own style with the atoms included, followed by the line
// end that saving adds.
//   quickdeck_write_deck pople|vel <x.vlb> <charge> <multiplicity>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "quickdeck/deck_model.h"
#include "quickdeck/deck_writers.h"
#include "quickdeck/geom_readers.h"

int main(int argc, char **argv)
{
    using namespace quickdeck;
    if (argc != 5 || (std::strcmp(argv[1], "pople") != 0 && std::strcmp(argv[1], "vel") != 0)) {
        std::fprintf(stderr, "usage: quickdeck_write_deck pople|vel <x.vlb> <charge> <multiplicity>\n");
        return 2;
    }
    auto m = std::make_unique<deck_model>();
    deck_files files;
    if (read_vlb_geom(argv[2], *m, files) != 0) return 1;
    reset_buffer_values(*m);
    m->geom_options[1] = argv[3];
    m->geom_options[2] = argv[4];
    set_method(*m, 0, 0, "SCF");
    m->basis[0] = "STO-3G";
    std::string deck;
    generate_output(deck, *m, 1, std::strcmp(argv[1], "pople") == 0 ? 1 : 0);
    std::fputs(deck.c_str(), stdout);
    std::fputs("\n", stdout);
    return 0;
}
