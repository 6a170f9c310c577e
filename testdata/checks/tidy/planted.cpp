// A new file with findings the baseline does not know.
#include "planted.h"

double half_of(int n)
{
    return n / 2;
}

int doubled(int n)
{
    return TWICE(n);
}
