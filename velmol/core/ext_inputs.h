// Inputs handed to the outside programs: the keyword input of the
// force-field optimizers (GEOMRELAX for UFF, the Sybyl 5.2 optimizer), the
// symmetrizer and superimposer inputs, the symbol-check file, the constraint
// blocks and the engine deck of a constrained force-field optimisation.
//
// Coordinates are written in Angstrom (bohr x 0.52917706), atoms from 1,
// bond orders as code + 1. Atoms whose element index is -1 are not written;
// the atom count and the bond lines then count and number only the atoms
// written (bonds to a left-out atom are dropped), so the reader's lines
// match.
//
// The program answers in that numbering: line k of each coordinate block of
// its answer stands for the k-th atom written, not for model atom k. So each
// writer fills, when asked, the map `written` (written[k] is the model index
// of the k-th atom written, k from 0) with which the answer is put back
// (apply_answer_block, optimizer_lines.h); its size is the number of lines
// of one coordinate block of the answer.
//
// The writers return 1, or 0 when a write failed (e.g. the child has gone).
#ifndef VELMOL_CORE_EXT_INPUTS_H
#define VELMOL_CORE_EXT_INPUTS_H

#include "velmol/core/records.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velmol {

// The map the writers fill: model indexes of the atoms written, in order.
std::vector<int> written_atom_map(const model *m);

int uff_output(const bmodel *m, int fd, std::vector<int> *written = nullptr);
int sybyl_output(const bmodel *m, int fd, std::vector<int> *written = nullptr);
int sym_build_output(const bmodel *m, int fd, std::vector<int> *written = nullptr);
int sym_output(const model *m, int fd, std::vector<int> *written = nullptr);
// The superimposer answers with the fragment's atoms: its map is the
// fragment's.
int superimpose_output(const bmodel *m, const model *fragment, int fd,
                       std::vector<int> *fragment_written = nullptr);

// Writes "ffdata" in the working directory (through a temporary file and a
// rename). ff 0 Sybyl 5.2, 1 UFF; connectivity 1 adds the bond block.
// 1 written, 0 the file could not be written.
int symbol_check_output(const model *m, int ff, int connectivity);

// The $fix and $constraint blocks of the first min(nr_constr, 50)
// constraints into text (emptied first), atoms numbered as written (a
// constraint on a left-out atom is not written). Returns the length of the text, or
// -1 when it did not fit (the text is then cut). 200 characters per
// constraint plus 100 always suffice. -2 (and the empty text) when a value
// to be written is not finite or lies beyond VEL_MAX_COORDINATE: its line
// would not read back.
int print_constr(char *text, size_t size, const bmodel *m);

// Engine deck of a constrained force-field optimisation; every piece is also
// printed on standard output. The engine's coordinate blocks follow the map.
int constrained_output(const bmodel *m, int fd, std::vector<int> *written = nullptr);

// What a writer above writes into a descriptor, as text (a scratch file
// stands in for the pipe), for the child runner, which hands a child its
// input without blocking. 1 made, 0 the writer or the scratch file failed.
int writer_text(const std::function<int(int fd)> &write, std::string *text);

}  // namespace velmol

#endif
