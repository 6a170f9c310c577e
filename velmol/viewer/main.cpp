// velmol: the molecule viewer and builder.
#include "velmol/viewer/viewer_window.h"

using namespace velmol;

int main(int argc, char **argv) { return velmol_main(argc, argv); }
