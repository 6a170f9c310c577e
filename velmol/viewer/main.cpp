// velmol: the molecule viewer and builder.
#include "velmol/render/glsetup.h"
#include "velmol/viewer/viewer_window.h"

using namespace velmol;

int main(int argc, char **argv)
{
    keep_heap_between_frames();
    return velmol_main(argc, argv);
}
