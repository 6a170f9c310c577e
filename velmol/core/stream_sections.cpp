/*
 * Maps the keyword lines of a results stream to the functions that read their sections. The
 * constant table pairs each keyword with a reader of one common signature; lambdas that capture
 * nothing adapt readers needing an extra argument, such as the orbital set or the scaled flag. A
 * caller looks up a line, then calls the row's reader with that same line, from which some readers
 * take values.
 */
#include "velmol/core/stream_sections.h"

#include "velmol/core/stream_atoms.h"
#include "velmol/core/stream_history.h"
#include "velmol/core/stream_orbitals.h"
#include "velmol/core/stream_properties.h"
#include "velmol/core/stream_vibrations.h"

namespace velmol {
namespace results_stream {

namespace {

// The order is the one a line is compared in: a keyword that begins
// another must come after it. Constant-initialised: no code builds it.
const stream_section table[] = {
    {"$coord", 6, read_coord},
    {"$connectivity", 13, read_connectivity},
    {"$initial energy=", 16, read_initial_energy},
    {"$final energy=", 14, read_final_energy},
    {"$optimization steps", 19, read_opt_steps},
    {"$reaction path", 14, read_path},
    {"$scanned atoms:", 15, read_scanned_atoms},
    {"$potential scan", 15, read_scan},
    {"$geometry optimization", 22, read_opt_lines},
    {"$geometries", 11, read_opt_geoms},
    {"$scan geometries", 16, read_scan_geoms},
    {"$geomoptrmsg", 11, read_rmsg},
    {"$vibrational spectrum", 21, [](reader &r, const std::string &) { read_vib_spectrum(r, false); }},
    {"$vibrational normal modes", 25, [](reader &r, const std::string &) { read_normal_modes(r, false); }},
    {"$sqmvibrational spectrum", 24, [](reader &r, const std::string &) { read_vib_spectrum(r, true); }},
    {"$sqmvibrational normal modes", 28, [](reader &r, const std::string &) { read_normal_modes(r, true); }},
    {"$atoms", 6, read_atoms},
    {"$basis", 6, read_basis},
    {"$scfmo", 6, [](reader &r, const std::string &) { read_mos(r, 0); }},
    {"$betamo", 7, [](reader &r, const std::string &) { read_mos(r, 1); }},
    {"$scflo", 6, [](reader &r, const std::string &) { read_mos(r, 2); }},
    {"$betalo", 7, [](reader &r, const std::string &) { read_mos(r, 3); }},
    {"$betano", 7, [](reader &r, const std::string &) { read_mos(r, 4); }},
    {"$closed", 6, [](reader &r, const std::string &) { read_shells(r, &r.m->calc_data->homo_alpha); }},
    {"$alpha shells", 13,
     [](reader &r, const std::string &) { read_shells(r, &r.m->calc_data->homo_alpha); }},
    {"$beta shells", 12, [](reader &r, const std::string &) { read_shells(r, &r.m->calc_data->homo_beta); }},
    {"$nmr spectrum", 13, read_nmr},
    {"$nics", 5, read_nics},
    {"$dipole moment", 14, read_dipole},
    {"$molecular long axis", 20, read_long_axis},
    {"$nalpha", 7, read_nalpha},
    {"$nbeta", 6, read_nbeta},
    {"$read=", 6, nullptr},
    {"$end", 4, nullptr},
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run; the row count
// follows from the array's size and needs no upkeep when a row is added.
const stream_section *stream_sections(size_t *count)
{
    *count = sizeof table / sizeof table[0];
    return table;
}

// Compares the beginning of the line with the rows in turn: "$nics 12" matches the "$nics" row on
// its five characters, and the 12 is left for the reader.
const stream_section *find_stream_section(const std::string &line)
{
    for (const stream_section &s : table)
        if (starts(line, s.keyword, s.chars)) return &s;
    // Null means an unknown keyword. That differs from a row whose read is null, which ends the
    // stream, so a caller has to test both before calling.
    return nullptr;
}

}  // namespace results_stream
}  // namespace velmol
