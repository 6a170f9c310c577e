// Which orbital sets an engine job has, and the files they are read from: one
// naming rule for every program that reads them. logsift asks as for an open
// shell (it streams every file the engine left); velpoint by the job's shell.
#ifndef VEL_UTIL_ORBITAL_FILES_H
#define VEL_UTIL_ORBITAL_FILES_H

#include <cstddef>

// The orbital sets of a job: canonical (alpha) orbitals, canonical beta
// orbitals, localized orbitals, localized beta orbitals, natural orbitals.
enum { ORBSET_MOS, ORBSET_MOB, ORBSET_LOS, ORBSET_LOB, ORBSET_NOS, ORBSET_COUNT };

// 1 for a closed-shell job: no beta electrons and multiplicity 1. Values
// below 0 (nbeta) or below 1 (multiplicity) stand for a missing keyword and
// count as the defaults 0 and 1.
int job_is_closed_shell(int nbeta, int multiplicity);

// The file of orbital set `set` of `job`: <job>.mos, .mob, .los (or .loc
// when there is no .los), .lob, .nos. A closed-shell job has only the
// canonical and the localized set; its other files are not its orbitals.
// Result 1 when the set exists (its file is a regular file that can be read),
// with the file's path in path (size bytes). Else 0, with the path of the
// file the set would be read from when the job can have the set (the .los
// name for the localized set), or an empty path when it cannot (or the path
// does not fit). A file at that name that the reading rule of
// util/atomic_file.h refuses (another user's in a shared directory, a FIFO,
// a directory) counts as missing, and *why, when given, says why.
int orbital_set_file(const char *job, int set, int closed, char *path, size_t size,
                     const char **why = nullptr);

#endif
