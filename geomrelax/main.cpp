// GEOMRELAX: UFF geometry optimizer driven through standard input.
#include "geomrelax/geomrelax.h"

#include <cstdlib>

int main() {
    geomrelax_main();
    ff_stop(nullptr);
}
