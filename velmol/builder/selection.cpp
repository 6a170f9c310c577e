#include "selection.h"

using namespace velmol;

void select_atoms_kind(bmodel */*m*/, int /*kind*/)
{}

void deselect_info(bmodel */*m*/)
{}

void select_all(bmodel */*m*/)
{}

void auto_select(bmodel */*m*/, int /*atom*/)
{}

void auto_deselect(bmodel */*m*/)
{}

int pick_from_hits(const unsigned */*buffer*/, int /*hits*/)
{ return 0; }

int select_from_box_hits(bmodel */*m*/, const unsigned */*buffer*/, int /*hits*/)
{ return 0; }

std::vector<int> segment_atoms(const model */*m*/, int /*atom*/)
{ return std::vector<int>(); }

int ring_free_branch(bmodel */*m*/, int /*bond*/, int /*atom*/, std::vector<int> */*list*/)
{ return 0; }

void select_info_bonds(bmodel */*m*/, int /*bond*/)
{}

void select_rotate_about_bond_info_bonds(bmodel */*m*/, int /*bond*/)
{}

void select_rotation_bond(bmodel */*m*/, int /*bond*/, int /*select*/)
{}

int select_bond_length_selection(bmodel */*m*/, int /*bond*/)
{ return 0; }

int select_bond_angle_selection(bmodel */*m*/, int /*first*/, int /*second*/)
{ return 0; }

int select_bond_torsion_selection(bmodel */*m*/, int /*first*/, int /*middle*/, int /*last*/)
{ return 0; }

