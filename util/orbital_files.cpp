// Which orbital sets an engine job has.
#include "util/orbital_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/atomic_file.h"

int job_is_closed_shell(int nbeta, int multiplicity)
{
    if (nbeta < 0) nbeta = 0;
    if (multiplicity < 1) multiplicity = 1;
    return nbeta == 0 && multiplicity == 1 ? 1 : 0;
}

namespace {
// Tests by really opening the file and closing it again. A failed open leaves the name in path so
// the caller can still report it; path is emptied only when the name does not fit.
int usable_file(const char *job, const char *ext, char *path, size_t size, const char **why)
{
    *why = nullptr;
    int n = std::snprintf(path, size, "%s.%s", job, ext);
    if (n < 0 || (size_t)n >= size) {
        if (size) path[0] = 0;
        return 0;
    }
    const char *refused = nullptr;
    int fd = read_file_open(path, &refused);
    if (fd >= 0) {
        close(fd);
        return 1;
    }
    // An ordinary failure, such as no file, leaves *why null.
    if (read_refused_by_rule(errno)) *why = refused;
    return 0;
}
}  // namespace

int orbital_set_file(const char *job, int set, int closed, char *path, size_t size, const char **why)
{
    const char *unused = nullptr;
    if (!why) why = &unused;
    *why = nullptr;
    if (!path || size == 0) return 0;
    path[0] = 0;
    if (!job || set < 0 || set >= ORBSET_COUNT) return 0;
    if (closed && set != ORBSET_MOS && set != ORBSET_LOS) return 0;
    static const char *const ext[ORBSET_COUNT] = {"mos", "mob", "los", "lob", "nos"};
    if (usable_file(job, ext[set], path, size, why)) return 1;
    // An empty path means the .los name did not fit, and .loc is just as long.
    if (set != ORBSET_LOS || !path[0]) return 0;
    // No .los: the localized orbitals may be in .loc; when neither is there
    // the .los name is the one to report.
    if (usable_file(job, "loc", path, size, why)) return 1;
    // Run again for its side effects: the .loc attempt overwrote both path and *why.
    usable_file(job, ext[set], path, size, why);
    return 0;
}
