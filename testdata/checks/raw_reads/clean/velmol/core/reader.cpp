// Nothing here opens a file outside the route: a comment saying fopen(path),
// a string naming "open(", a guard named open and a member open are not calls.
#include "util/atomic_file.h"

struct guard {
    explicit guard(int) {}
    void open(int) {}
};

const char *hint = "use fopen(path, \"r\") nowhere";

int read_one(const char *path)
{
    guard open(1);
    open.open(2);
    /* std::ifstream in(path); */
    FILE *f = read_file_fopen(path);
    return f ? std::fclose(f) : -1;
}
