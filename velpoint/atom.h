// One atom of a job: the centre shells sit on.
#ifndef VELPOINT_ATOM_H
#define VELPOINT_ATOM_H

namespace velpoint {

struct atomdata {
    char name[9];
    int molecule;       // from 1
    int atomic_number;  // 0 when the name is no element symbol
    double x, y, z;     // bohr
    double charge;      // nuclear charge used for the potential
    double mass;
};

}  // namespace velpoint

#endif
