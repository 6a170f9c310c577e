#include "velmol/builder/edit_atoms.h"

#include "velmol/core/topology.h"

namespace velmol {

using namespace velmol;

// Kept apart from the other edits: it is the one primitive that reaches the
// joining operations (attach_models).
int add_atom(bmodel *m, model *segment, const double *point)
{
    if (!m || !point) return -1;
    if (!segment) {
        if (m->nr_atoms >= m->max_atoms && !resize_bmodel(m)) return -1;
        int i = m->nr_atoms++;
        m->atom_type[i] = ELEM_OO;
        m->sybyl_type[i] = 32;
        m->uff_type[i] = 0;
        for (int k = 0; k < 3; k++) m->atom_coords[i][k] = point[k];
        if (m->build) {
            // a slot freed earlier keeps its old flags otherwise
            if (m->build->sel_full) m->build->sel_full[i] = 0;
            if (m->build->hidden) m->build->hidden[i] = 0;
        }
        return i;
    }
    if (!m->build) return -1;
    if (segment->calc_data && segment->calc_data->attach_atom == -1)
        segment->calc_data->attach_atom = find_attach_atom(segment);
    if (segment->calc_data && segment->calc_data->attach_atom == -1) return -1;
    int hover = m->build->insert_atom;
    if (hover < 0 || hover >= m->nr_atoms) {
        if (!insert_model(m, segment, point)) return -1;
    } else if (segment->nr_atoms == 1) {
        replace_atom_with(m, hover, segment);
    } else {
        attach_models(m, segment);
    }
    get_bounding_box(m);
    m->build->modified = 1;
    return 0;
}

}  // namespace velmol
