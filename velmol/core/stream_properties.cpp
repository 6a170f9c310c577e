/*
 * Reads molecular properties into calc_data in two ways. The shielding and NICS readers consume
 * the data lines after their keyword, while the energy, dipole and axis readers take their numbers
 * from the keyword line itself, starting at a fixed offset that equals the keyword's length in the
 * section table.
 */
#include "velmol/core/stream_properties.h"

#include "util/alloc.h"
#include "velmol/core/config.h"

namespace velmol {
namespace results_stream {

void read_nmr(reader &r, const std::string &)
{
    calc_data *c = r.m->calc_data;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        std::vector<std::string> w = words(line.c_str());
        int at;
        double iso, an;
        // The fourth field must be a number for the line to count, though its value is not stored.
        if (w.size() < 4 || !to_int(w[1], at) || !to_double(w[2], iso) || !to_double(w[3], an) || at < 1) {
            input_error(line);
            continue;
        }
        int ia = map_atom(r, at);
        if (ia < 0 || ia >= r.m->nr_atoms) {
            input_error(line);
            continue;
        }
        c->nmr_shielding[ia] = (float)iso;
        c->nr_nmr++;
    }
}

void read_nics(reader &r, const std::string &key)
{
    calc_data *c = r.m->calc_data;
    double v[1];
    // The count follows "$nics", five characters long; a missing number becomes 0 and is refused
    // below.
    int n = numbers(key.c_str() + 5, v, 1) == 1 ? count_of(v[0]) : 0;
    dealloc_2d_double_block(c->nics);
    c->nics = nullptr;
    c->nr_nics = 0;
    if (n < 1 || !table_fits(n, 4, 8)) {
        input_error(key);
        skip_section(r.s);
        return;
    }
    // fewer lines than announced are an error anyway: no table is made for
    // points the stream cannot hold ("1 2 3 4" and a newline at least)
    if ((long long)n * 8 > bytes_left(r.s)) {
        skip_section(r.s);
        rmsg("Error reading NICS data.\n");
        return;
    }
    c->nics = alloc_2d_double_block(n, 4);
    if (!c->nics) {
        rmsg("Cannot allocate memory for NICS data.\n");
        skip_section(r.s);
        return;
    }
    int good = 0;
    bool extra = false;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        double p[4];
        // A short line is passed over without a message; it shows up as a wrong total after the
        // loop.
        if (numbers(line.c_str(), p, 4) < 4) continue;
        // Without this test a surplus line would be written past the n rows allocated.
        if (good >= n) {
            extra = true;
            continue;
        }
        // positions are Angstrom on file; the molecule frame is bohr
        for (int k = 0; k < 3; k++) c->nics[good][k] = p[k] * ANG_TO_BOHR;
        c->nics[good][3] = p[3];
        good++;
    }
    // Any mismatch leaves nr_nics at 0, so no partly filled set is announced. The table itself
    // stays until the next $nics section frees it.
    if (good != n || extra) {
        rmsg("Error reading NICS data.\n");
        c->nr_nics = 0;
    } else {
        c->nr_nics = n;
    }
}

void read_initial_energy(reader &r, const std::string &line)
{
    double v[1];
    if (numbers(line.c_str() + 16, v, 1) == 1) r.m->calc_data->initial_energy = v[0];
}

void read_final_energy(reader &r, const std::string &line)
{
    calc_data *c = r.m->calc_data;
    double v[1];
    // The flag tells an energy that was read from one that was not given.
    if (numbers(line.c_str() + 14, v, 1) == 1) c->final_energy = v[0], c->has_final_energy = 1;
}

void read_dipole(reader &r, const std::string &line)
{
    calc_data *c = r.m->calc_data;
    double v[4];
    // The numbers go to a local array first, so a line with fewer than four leaves the old dipole
    // whole.
    if (numbers(line.c_str() + 14, v, 4) == 4)
        for (int k = 0; k < 4; k++) c->dipole[k] = v[k];
}

void read_long_axis(reader &r, const std::string &line)
{
    calc_data *c = r.m->calc_data;
    double v[3];
    if (numbers(line.c_str() + 20, v, 3) == 3)
        for (int k = 0; k < 3; k++) c->long_axis[k] = v[k];
}

}  // namespace results_stream
}  // namespace velmol
