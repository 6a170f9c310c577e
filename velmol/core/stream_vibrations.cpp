/*
 * Reads the vibrational spectrum and the displacement vectors of its modes, for the plain and the
 * scaled set alike. The spectrum must come first, because its mode count sizes the vectors and
 * tells where one run of values ends. Both sets share the vib records by position: the n-th line
 * of either spectrum fills different fields of record n.
 */
#include "velmol/core/stream_vibrations.h"

#include <cstring>

namespace velmol {
namespace results_stream {

void read_vib_spectrum(reader &r, bool sqm)
{
    calc_data *c = r.m->calc_data;
    // A reference, so the count in calc_data grows with each accepted line; starting from 0 makes
    // a repeated section replace the earlier one.
    int &n = sqm ? c->nr_sqm_vib : c->nr_vib;
    n = 0;
    bool warned = false;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        std::vector<std::string> w = words(line.c_str());
        double f, ir, ra, vcd = 0;
        if (w.size() < 4 || !to_double(w[1], f) || !to_double(w[2], ir) || !to_double(w[3], ra)) {
            input_error(line);
            continue;
        }
        bool has5 = w.size() >= 5 && to_double(w[4], vcd);
        if (n >= MAX_VIB) {
            if (!warned) rmsg("More than %d vibrations: the rest is ignored.\n", MAX_VIB);
            warned = true;
            continue;
        }
        vib_record &v = c->vib[n];
        if (sqm) {
            v.sqm_freq = (float)f;
            v.sqm_ir = (float)ir;
            v.sqm_raman = (float)ra;
            v.sqm_vcd = (float)vcd;
        } else {
            // strncpy writes no terminator after a word of seven or more characters; the cleared
            // field supplies it.
            std::memset(v.label, 0, sizeof v.label);
            std::strncpy(v.label, w[0].c_str(), 7);
            v.freq = (float)f;
            v.ir = (float)ir;
            v.raman = (float)ra;
            v.vcd = (float)vcd;
            if (ra > 0) c->has_raman = 1;
            if (has5) c->has_vcd = 1;
        }
        n++;
    }
}

// Values come as runs of nm numbers, one run per atom and direction, at most five to a line after
// two leading words. With 12 modes a run takes lines of 5, 5 and 2 values; three runs, for x, y
// and z, complete an atom.
void read_normal_modes(reader &r, bool sqm)
{
    calc_data *c = r.m->calc_data;
    int nm = sqm ? c->nr_sqm_vib : c->nr_vib;
    // Without a spectrum the run length is unknown, so the section is skipped.
    if (nm <= 0 || !ensure_normal_modes(r.m, sqm)) {
        skip_section(r.s);
        return;
    }
    float ***modes = sqm ? c->sqm_normal_modes : c->normal_modes;
    int atom = 0, comp = 0, got = 0;
    std::string line;
    while (data_line(r.s, line, 999)) {
        if (blank_line(line)) continue;
        std::vector<std::string> w = words(line.c_str());
        if (atom >= r.m->nr_atoms) continue;  // more runs than atoms
        for (size_t i = 2; i < w.size() && i < 7 && got < nm; i++) {
            double v;
            if (!to_double(w[i], v)) {
                input_error(line);
                break;
            }
            modes[got][atom][comp] = (float)v;
            got++;
        }
        if (got >= nm) {
            got = 0;
            if (++comp == 3) {
                comp = 0;
                atom++;
            }
        }
    }
}

}  // namespace results_stream
}  // namespace velmol
