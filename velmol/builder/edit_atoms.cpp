#include "edit_atoms.h"

using namespace velmol;

void set_builder_message_handler(builder_message_fn /*fn*/, void */*data*/)
{}

void builder_message(const char */*text*/, const char */*title*/, int /*type*/)
{}

double open_valence_cap_length()
{ return 0; }

int add_atom(bmodel */*m*/, model */*segment*/, const double */*point*/)
{ return 0; }

int insert_model(bmodel */*m*/, const model */*segment*/, const double */*point*/)
{ return 0; }

void replace_atom(bmodel */*m*/, int /*atom*/)
{}

void replace_atom_with(bmodel */*m*/, int /*atom*/, const model */*segment*/)
{}

int add_bond(bmodel */*m*/, int /*a*/, int /*b*/, int /*order*/)
{ return 0; }

int progressive_bond_order(int /*code*/)
{ return 0; }

void break_bond(bmodel */*m*/, int /*bond*/)
{}

void remove_atom(bmodel */*m*/, int /*atom*/)
{}

void remove_atom_force(bmodel */*m*/, int /*atom*/)
{}

int delete_selected_atoms(bmodel */*m*/)
{ return 0; }

int hydro_fill(bmodel */*m*/, int /*report*/)
{ return 0; }

void convert_undefined_bonds(model */*m*/)
{}

void set_sybyl_type(bmodel */*m*/, int /*atom*/, int /*code*/)
{}

void renumber_stored_atoms(bmodel */*m*/, int /*gone*/, int /*from*/, int /*to*/)
{}

void clear_edit_state(bmodel */*m*/)
{}

