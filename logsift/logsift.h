// logsift: turns one finished engine job (<job>.out and the files beside it)
// into the results stream on standard output; diagnostics go to standard
// error. Every routine here belongs to one run; logsift_reset() clears the
// module state so that a run can follow another in one process (tests).
#ifndef VEL_LOGSIFT_LOGSIFT_H
#define VEL_LOGSIFT_LOGSIFT_H

#include <cstdio>
#include <string>
#include <vector>

#include "util/elements.h"

namespace logsift {

// ------------------------------------------------------------ output
// The stream is collected in a large buffer and written in big blocks.
void out_init(FILE *out, FILE *err);
void out_write(const char *s, size_t n);
void out_puts(const char *s);
void out_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void out_flush();
// Room for n (at most 64 KiB) characters at the end of the buffer; out_commit
// takes the characters written there up to end.
char *out_reserve(size_t n);
void out_commit(const char *end);
void err_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Writes v as printf("%.9f") would, right-aligned in 14 columns (the
// "%14.9lf" of the orbital sections). Returns the number of characters;
// buf must hold 340 bytes (the widest double in this format).
int fmt_14_9(char *buf, double v);

// ------------------------------------------------------------ lines
// A text file read line by line (lines of up to 499 characters; a longer
// line comes as several), with a stack of lines pushed back.
struct line_file {
    FILE *fp = nullptr;
    std::string path;
    int lineno = 0;
    std::vector<std::string> pushed;
};

bool lf_open(line_file &f, const std::string &path);  // reports a missing file
// Opens a file of the job for reading: the <job>.out named on the command
// line where it is when it is a regular file, a companion (.control,
// .coord, .basis, .log, the orbital files) under util's reading rule. What
// is refused gets "<path> is not read: <reason>." on the error stream.
FILE *job_file_open(const std::string &path);
void lf_close(line_file &f);
bool lf_read(line_file &f, std::string &line);  // false at end of file
void unget_line(line_file &f, const std::string &line);
// Reads until a line containing text (true) or the end of the file (false).
bool lf_find(line_file &f, const char *text, std::string &line);

// "Input error in %s on line [%d]:\n %s\n", or with neither line nor number
// "Unable to open %s file.\n".
void read_error(const char *path, const char *line, int lineno);

void split_words(const std::string &line, std::vector<std::string> &words);
bool parse_num(const std::string &w, double &v);
bool parse_int(const std::string &w, int &v);
bool blank_line(const std::string &line);

// ------------------------------------------------------------ elements
const char *element_word(int index);         // word of an element index (below)
int get_element_num(const char *label);      // element index, 0 when none
bool is_dummy_word(const char *label);       // "x", "q", "xx", "du" (any case, digits cut)
std::string label_symbol(const char *name);  // the name less its decimal digits

// ------------------------------------------------------------ job
struct control_values {
    int natoms = -1, nalpha = -1, nbeta = -1, intsize = 2, multiplicity = -1;
};

struct atom_row {
    double x = 0, y = 0, z = 0;
    int elem = 0;       // index into elements; 3 or less is a dummy
    std::string label;  // as read, at most 8 characters
};

control_values read_control(const std::string &base);
// Atoms of <base>.coord (bohr); writes nothing.
std::vector<atom_row> read_coord_file(const std::string &base);
// Atoms of the last geometry of <base>.out (Angstrom); writes nothing.
std::vector<atom_row> read_coord_out(const std::string &base);
void write_coord(const std::vector<atom_row> &atoms, double factor);

// ------------------------------------------------------------ basis
enum { SH_S, SH_P, SH_L, SH_D, SH_D6, SH_F, SH_F10, SH_G, SH_G15, SH_H, SH_NTYPES };
extern const char *const basis_function_type_str[SH_NTYPES];
int basis_function_type(const char *word);  // code of a type word (any case), -1 when none
int get_shell_func_num(int code);           // functions of a shell of this code

struct basis_shell_rec {
    int type = -1;
    int unit = 0;    // shells of one basis line (its coefficient columns) share a unit
    int column = 0;  // coefficient column within the unit
    std::vector<double> exps, coefs, pcoefs;  // pcoefs: p coefficients of an l shell
};

struct basis_record {
    std::string label;
    int elem = 0;
    std::vector<basis_shell_rec> shells;
};

struct basis_data {
    int nbasis = 0;        // $nbasis, 0 when there is no usable basis
    bool complete = true;  // false when a shell could not be taken as written
    bool d6 = false, f10 = false, g15 = false;
    std::vector<basis_record> records;
};

// Reads <base>.basis and writes $atoms, $basis, "*" and $pople.
basis_data read_basis_file(const std::string &base, const std::vector<atom_row> &atoms);
// Coefficient order: order[k] is the engine's position of the function that
// the stream gives k-th. Empty (with a message) when the basis of the atoms
// does not cover exactly nbasis functions.
std::vector<int> basis_reorder(const basis_data &b, const std::vector<atom_row> &atoms);
// Reads the orbital file at path and writes the section of set ext ("mos",
// "mob", "los", "lob", "nos"); false when it wrote none.
bool read_mos_file(const std::string &path, const char *ext, int nbasis, int intsize,
                   const std::vector<int> &order);

// ------------------------------------------------------------ properties
void read_vibrational_freq(const std::string &base, const std::vector<atom_row> &atoms);
// Shielding lines numbered as $coord numbers the atoms of the geometry
// (a dummy atom's line is left out).
void read_nmr(const std::string &base, const std::vector<atom_row> &atoms);
int read_initial_energy(const std::string &base);
// Writes $final energy=: the last SCF energy of <base>.out; 1 when there was one.
int read_final_energy(const std::string &base);
int read_opt_history(const std::string &base);
int read_opt_geoms(const std::string &base, const std::vector<atom_row> &atoms, int ncycles);
void read_opt_rmsg(const std::string &base, int nblocks);

// ------------------------------------------------------------ program
extern const char *const logsift_usage;
// The whole program: argv[1] names <job>.out. Always returns 0.
int logsift_run(int argc, const char *const *argv, FILE *out, FILE *err);
void logsift_reset();

}  // namespace logsift

#endif
