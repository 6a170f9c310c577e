// Which orbital sets an engine job has.
#include "util/orbital_files.h"

#include <cstdio>

#include "util/indexes.h"

int job_is_closed_shell(int nbeta, int multiplicity)
{
    if (nbeta < 0) nbeta = 0;
    if (multiplicity < 1) multiplicity = 1;
    return nbeta == 0 && multiplicity == 1 ? 1 : 0;
}

namespace {
int usable_file(const char *job, const char *ext, char *path, size_t size)
{
    int n = std::snprintf(path, size, "%s.%s", job, ext);
    if (n < 0 || (size_t)n >= size) {
        if (size) path[0] = 0;
        return 0;
    }
    return isafile(path) && readable(path) ? 1 : 0;
}
}  // namespace

int orbital_set_file(const char *job, int set, int closed, char *path, size_t size)
{
    if (!path || size == 0) return 0;
    path[0] = 0;
    if (!job || set < 0 || set >= ORBSET_COUNT) return 0;
    if (closed && set != ORBSET_MOS && set != ORBSET_LOS) return 0;
    static const char *const ext[ORBSET_COUNT] = {"mos", "mob", "los", "lob", "nos"};
    if (usable_file(job, ext[set], path, size)) return 1;
    if (set != ORBSET_LOS || !path[0]) return 0;
    // No .los: the localized orbitals may be in .loc; when neither is there
    // the .los name is the one to report.
    if (usable_file(job, "loc", path, size)) return 1;
    usable_file(job, ext[set], path, size);
    return 0;
}
