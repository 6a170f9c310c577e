// Build (.vlb), fragment (.vlf) and constraint (.constr) files: readers and
// savers of the builder's own files, and the text grid saver.
#ifndef VELMOL_CORE_BUILD_FILES_H
#define VELMOL_CORE_BUILD_FILES_H

#include "velmol/core/molecule_read.h"
#include "velmol/core/records.h"

#include <string>

namespace velmol {

// Reads a build file (path or "-" for standard input) and its constraint
// file into a new bmodel; none on error. The result tells whether the file
// gave bonds, Sybyl types and UFF types, and carries the reader's messages.
bmodel_read read_build_file(const char *path);

// Reads a fragment file (path or "-") into a viewer model; null on error.
model *read_vlf_input_file(const char *path);

// Appends the constraints of <path with extension .constr> to b's build.
// A constraint file saved with other contents of the build file (its
// build_file_stamp line names them) is not read, with a message.
void read_constr_file(const char *path, bmodel *b);

// The first line of the constraint file saved with a build file of these
// contents: "$build_checksum " and 16 hex digits (a checksum of the text).
std::string build_file_stamp(const std::string &vlb_text);

// Saves the builder molecule by the extension of path (.vlb with its
// .constr, .zmat, .coord, .inp). 1 saved, 0 failure (no memory or no known
// extension), -1 the file cannot be written, -2 no "." in path. The file is
// written to a temporary name beside it and renamed, so a failed save keeps
// the old file. A build file and its constraint file are written in full
// before the constraint file and then the build file are renamed, with the
// directory locked against other saves and readers of this module.
int save_build_model(const char *path, bmodel *b);

// Writes a fragment file. 1 written, 0 the file cannot be created.
int save_vlf_fragment(const char *path, model *m);

// Writes the mapped values of a view grid as text. 1 written; 0 when
// nothing was written (the file at path is then as it was).
int save_grid_file(const char *path, mo_grid *grid);

}  // namespace velmol

#endif
