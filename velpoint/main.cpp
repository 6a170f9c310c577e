// velpoint: orbitals, densities and the electrostatic potential on grids.
int velpoint_main(int argc, char **argv);
int main(int argc, char **argv) { return velpoint_main(argc, argv); }
