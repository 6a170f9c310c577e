// A file whose one finding is in the baseline; with PLANT_SECOND it has one
// more of the same, with PLANT_BROKEN it does not compile.
#include <cstddef>

int *first_slot()
{
    return NULL;
}

#ifdef PLANT_SECOND
int *second_slot()
{
    return NULL;
}
#endif

#ifdef PLANT_BROKEN
int broken(
#endif
