/*
 * Opens a path through read_file_open and hands back its result unchanged.
 */
#include "util/atomic_file.h"

int companion(const char *path)
{
    return read_file_open(path);
}
