// Helpers of the builder-library tests: molecules built from atom and bond
// lists, the RDKit edit fixtures, and exact comparisons of molecule states.
#ifndef VELMOL_BUILDER_TESTS_BUILDER_TEST_UTIL_H
#define VELMOL_BUILDER_TESTS_BUILDER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velmol/builder/undo.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"

using namespace velmol;

namespace buildertest {

struct atom_row {
    int elem;
    double x, y, z;  // bohr
};

struct bond_row {
    int a, b, order;
};

// The undo list of the molecules these tests edit without a window, as one
// window's list: the molecules of make_bmodel and editable record their
// snapshots in it.
inline undo_list &test_undo()
{
    static undo_list list;
    return list;
}
inline bmodel *editable(bmodel *m)
{
    attach_undo_list(m, &test_undo());
    return m;
}

// A builder molecule with the given atoms and bonds; the Sybyl and UFF
// types are the element's defaults (open valences: 32 and 0). Its edits
// record their snapshots in test_undo.
inline bmodel *make_bmodel(const std::vector<atom_row> &atoms, const std::vector<bond_row> &bonds)
{
    bmodel *m = editable(create_empty_bmodel());
    for (const atom_row &a : atoms) {
        int i = model_add_atom(m, a.elem, a.x, a.y, a.z);
        m->sybyl_type[i] = a.elem == ELEM_OO ? 32
                           : a.elem < 109    ? config_elements.sybyl_types[a.elem][0]
                                             : 32;
        m->uff_type[i] = a.elem < 109 && a.elem >= 0 ? config_elements.uff_types[a.elem][0] : 0;
    }
    for (const bond_row &b : bonds) model_add_bond(m, b.a, b.b, b.order);
    return m;
}

// The atoms and bonds of a molecule, for exact comparisons.
struct state {
    std::vector<int> types;  // element, Sybyl, UFF per atom
    std::vector<double> coords;
    std::vector<int> bonds;
    bool operator==(const state &o) const
    {
        return types == o.types && bonds == o.bonds && coords.size() == o.coords.size() &&
               (coords.empty() ||
                std::memcmp(coords.data(), o.coords.data(), coords.size() * sizeof(double)) == 0);
    }
};

inline state state_of(const model *m)
{
    state s;
    for (int i = 0; i < m->nr_atoms; i++) {
        s.types.push_back(m->atom_type[i]);
        s.types.push_back(m->sybyl_type[i]);
        s.types.push_back(m->uff_type[i]);
        for (int k = 0; k < 3; k++) s.coords.push_back(m->atom_coords[i][k]);
    }
    for (int j = 0; j < m->nr_bonds; j++)
        for (int k = 0; k < 3; k++) s.bonds.push_back(m->bonds[j][k]);
    return s;
}

// A linear chain of n carbons 2.93 bohr apart along a zigzag, with hydrogens
// (3 on the ends, 2 inside) placed roughly tetrahedrally.
inline bmodel *make_alkane(int n)
{
    std::vector<atom_row> atoms;
    std::vector<bond_row> bonds;
    for (int i = 0; i < n; i++) atoms.push_back({5, 2.4 * i, (i % 2) ? 1.7 : 0.0, 0.0});
    for (int i = 0; i + 1 < n; i++) bonds.push_back({i, i + 1, 0});
    for (int i = 0; i < n; i++) {
        double side = (i % 2) ? 1.0 : -1.0;
        int count = (i == 0 || i == n - 1) ? 3 : 2;
        for (int h = 0; h < count; h++) {
            double z = h == 0 ? 1.7 : h == 1 ? -1.7 : 0.0;
            double y = h == 2 ? 0.0 : side * 1.2;
            double x = h == 2 ? (i == 0 ? -2.0 : 2.0) : 0.0;
            atoms.push_back({0, 2.4 * i + x, atoms[i].y + y, z});
            bonds.push_back({i, (int)atoms.size() - 1, 0});
        }
    }
    return make_bmodel(atoms, bonds);
}

// One molecule of the RDKit fixture with its edit and RDKit's result.
struct rdkit_case {
    std::string name, kind;       // kind: length, angle, torsion, chiral
    std::string label;            // chiral: RDKit's CIP label
    std::vector<atom_row> atoms;  // bohr
    std::vector<bond_row> bonds;
    std::vector<int> edit_atoms;
    double target = 0;
    std::vector<int> moved;
    std::vector<double> result;  // bohr, three per atom
    double measure = 0;
    std::vector<int> outp_atoms;
    double outp = 0;
};

inline std::vector<rdkit_case> read_rdkit_cases(const std::string &path)
{
    std::vector<rdkit_case> cases;
    std::ifstream in(path);
    std::string line;
    rdkit_case c;
    auto read_molecule = [&](rdkit_case &k) {
        std::string word;
        int n = 0;
        in >> word >> n;
        for (int i = 0; i < n; i++) {
            atom_row a;
            in >> a.elem >> a.x >> a.y >> a.z;
            a.x *= ANG_TO_BOHR;
            a.y *= ANG_TO_BOHR;
            a.z *= ANG_TO_BOHR;
            k.atoms.push_back(a);
        }
        in >> word >> n;
        for (int i = 0; i < n; i++) {
            bond_row b;
            in >> b.a >> b.b >> b.order;
            k.bonds.push_back(b);
        }
    };
    std::string word;
    while (in >> word) {
        if (word == "case") {
            c = rdkit_case();
            std::getline(in, line);
            std::istringstream ls(line);
            ls >> c.name;
            read_molecule(c);
        } else if (word == "chiral") {
            c = rdkit_case();
            c.kind = "chiral";
            in >> c.label;
            c.name = "chiral_" + c.label;
            read_molecule(c);
        } else if (word == "edit") {
            in >> c.kind;
            int count = c.kind == "length" ? 2 : c.kind == "angle" ? 3 : 4;
            c.edit_atoms.resize(count);
            for (int &a : c.edit_atoms) in >> a;
            in >> c.target;
        } else if (word == "moved") {
            int n;
            in >> n;
            c.moved.resize(n);
            for (int &a : c.moved) in >> a;
        } else if (word == "result") {
            c.result.resize(c.atoms.size() * 3);
            for (double &v : c.result) {
                in >> v;
                v *= ANG_TO_BOHR;
            }
        } else if (word == "measure") {
            in >> c.measure;
        } else if (word == "outp") {
            c.outp_atoms.resize(4);
            for (int &a : c.outp_atoms) in >> a;
            in >> c.outp;
        } else if (word == "end") {
            cases.push_back(c);
        }
    }
    return cases;
}

inline std::string fixture(const char *name)
{
    return std::string(VEL_TESTDATA_DIR) + "/builder/" + name;
}

}  // namespace buildertest

#endif
