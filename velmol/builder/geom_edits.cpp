#include "geom_edits.h"

using namespace velmol;

void rotate_selection(bmodel */*m*/, double */*axis*/, const double */*point*/, double /*angle*/)
{}

void move_selection(bmodel */*m*/, const double */*d*/)
{}

void move_selection_to(bmodel */*m*/, int /*atom*/, const double */*p*/)
{}

void change_bond_length(bmodel */*m*/, double /*d*/)
{}

void change_bond_angle(bmodel */*m*/, double /*angle*/)
{}

void change_bond_torsion(bmodel */*m*/, double /*angle*/)
{}

void rotate_about_bond(bmodel */*m*/, double /*angle*/)
{}

void reorient(bmodel */*m*/, int /*mode*/, double /*angle1*/, double /*angle2*/, const double */*up*/, const double */*right*/)
{}

void change_chirality(bmodel */*m*/, int /*bond1*/, int /*bond2*/, edit_step_fn /*step*/, void */*data*/)
{}

int reset_torsion(bmodel */*m*/)
{ return 0; }

int reset_angle(bmodel */*m*/)
{ return 0; }

double standard_bond_length(const bmodel */*m*/, int /*bond*/)
{ return 0; }

void optimize_bond(bmodel */*m*/, int /*bond*/)
{}

void optimize_bond_with_dummy(bmodel */*m*/, int /*bond*/)
{}

void center_model(bmodel */*m*/, int /*kind*/)
{}

void center_edit(bmodel */*m*/, int /*kind*/)
{}

void face_front_quat(int /*face_axis*/, float */*quat*/)
{}

void rotate_to_quat(const double */*axis*/, double /*degrees*/, float */*quat*/)
{}

