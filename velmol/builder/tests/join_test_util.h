// Helpers of the joining, clipboard and action-table tests: fragments of
// testdata/builder, the RDKit SMILES of a saved build file, lookups of open
// valences.
#ifndef VELMOL_BUILDER_TESTS_JOIN_TEST_UTIL_H
#define VELMOL_BUILDER_TESTS_JOIN_TEST_UTIL_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "velmol/core/build_files.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/core/launcher.h"
#include "velmol/core/records.h"
#include "velmol/core/topology.h"

using namespace velmol;

namespace jt {

inline std::string data_path(const std::string &name)
{
    return std::string(VEL_TESTDATA_DIR) + "/builder/" + name;
}

// A fragment file of testdata/builder, with its attach atom.
inline velmol::model *fragment(const std::string &name)
{
    return velmol::read_vlf_input_file(data_path(name).c_str());
}

// The expected SMILES of smiles.txt (made by tools/fixtures/builder_join.py).
inline std::string expected_smiles(const std::string &name)
{
    std::ifstream in(data_path("smiles.txt"));
    std::string key, value;
    while (in >> key >> value)
        if (key == name) return value;
    return "no such case: " + name;
}

// RDKit's canonical SMILES of the molecule as the builder saves it: the
// build file is written by the core writer and read by
// tools/fixtures/vlb_smiles.py.
inline std::string rdkit_smiles(velmol::bmodel *m)
{
    char dir[] = "/tmp/bjoin_smiles_XXXXXX";
    if (!mkdtemp(dir)) return "no temporary directory";
    std::string path = std::string(dir) + "/mol.vlb";
    unsigned char modified = m->build ? m->build->modified : 0;
    if (velmol::save_build_model(path.c_str(), m) != 1) return "save failed";
    if (m->build) m->build->modified = modified;
    std::string script = std::string(VEL_TESTDATA_DIR) + "/../tools/fixtures/vlb_smiles.py";
    std::string cmd = "/usr/bin/python3 " + velmol::shell_quote(script.c_str()) + " " +
                      velmol::shell_quote(path.c_str()) + " 2>&1";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    std::remove(path.c_str());
    std::remove((std::string(dir) + "/mol.constr").c_str());
    rmdir(dir);
    return out;
}

// Open valences (element 111) in index order, and those bonded to atom.
inline std::vector<int> open_valences(const velmol::bmodel *m, int atom = -1)
{
    std::vector<int> out;
    for (int i = 0; i < m->nr_atoms; ++i) {
        if (m->atom_type[i] != velmol::ELEM_OO) continue;
        if (atom >= 0 && velmol::get_bond_number(i, atom, m->bonds, m->nr_bonds) < 0) continue;
        out.push_back(i);
    }
    return out;
}

inline int count_element(const velmol::bmodel *m, int elem)
{
    int n = 0;
    for (int i = 0; i < m->nr_atoms; ++i) n += m->atom_type[i] == elem;
    return n;
}

inline double dist(const velmol::bmodel *m, int a, int b)
{
    double s = 0;
    for (int k = 0; k < 3; ++k) {
        double d = m->atom_coords[a][k] - m->atom_coords[b][k];
        s += d * d;
    }
    return std::sqrt(s);
}

// A builder molecule (automatic torsion off) with fragments inserted along
// the x axis.
struct Builder {
    velmol::bmodel *m = velmol::create_empty_bmodel();
    std::vector<velmol::model *> pieces;
    Builder() { m->build->display->torsion_mode = 0; }
    ~Builder()
    {
        for (velmol::model *p : pieces) velmol::destroy_model(p);
        velmol::destroy_bmodel(m);
    }
    velmol::model *piece(const char *name)
    {
        velmol::model *p = fragment(name);
        pieces.push_back(p);
        return p;
    }
    // Inserts a fragment at x along the x axis; gives its first atom.
    int insert(const char *name, double x)
    {
        int first = m->nr_atoms;
        double at[3] = {x, 0, 0};
        EXPECT_EQ(insert_model(m, piece(name), at), 1) << name;
        velmol::deselect_all(m);
        return first;
    }
    int carrier(int valence) { return velmol::get_bond_pair(valence, m->bonds, m->nr_bonds); }
};

}  // namespace jt

#endif
