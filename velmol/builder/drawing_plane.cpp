#include "drawing_plane.h"

using namespace velmol;

int drawing_plane_normal(const bmodel */*m*/, double */*n*/)
{ return 0; }

void update_plane_corners(bmodel */*m*/)
{}

void reset_drawing_plane_points(bmodel */*m*/)
{}

void reset_plane_snap_atoms(bmodel */*m*/)
{}

void push_snap_atom(bmodel */*m*/, int /*atom*/)
{}

void snap_to_plane_first_point(bmodel */*m*/, const double */*n*/)
{}

void snap_to_plane_second_point(bmodel */*m*/, const double */*n*/)
{}

void snap_to_plane_third_point(bmodel */*m*/, const double */*n*/)
{}

int snap_to_plane(bmodel */*m*/)
{ return 0; }

int face_drawing_plane(bmodel */*m*/, float */*quat*/)
{ return 0; }

void set_plane_shift(bmodel */*m*/, double /*angstrom*/)
{}

int preset_measure(bmodel */*m*/, double */*degrees*/)
{ return 0; }

int apply_angle_preset(bmodel */*m*/, double /*degrees*/)
{ return 0; }

