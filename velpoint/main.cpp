// velpoint: orbitals, densities and the electrostatic potential on grids.
#include "velpoint/velpoint.h"

using namespace velpoint;

int main(int argc, char **argv)
{
    return velpoint_main(argc, argv);
}
