// The molecule record and the readers of the engine's job files.
#ifndef VELPOINT_MOLDATA_H
#define VELPOINT_MOLDATA_H

#include <cstdint>
#include <cstdio>

#include "velpoint/basis.h"

namespace velpoint {

struct shell_ranges;

struct symdata {
    int ntrans;
    int nunique;
    char group[16];
    int *unique;  // nunique atom numbers from 1, or none
    int **equiv;  // n rows x ntrans, or none; n = natoms - ndummy[1]
};

struct capability {
    int density;
    int alpha_mos;
    int beta_mos;
    int localized_mos;
    int localized_beta_mos;
    int natural_orbitals;
    int occupied_complete;
};

struct moset {
    int nmo;            // vectors read completely
    int status;         // 1: usable
    double **coef;      // nmo rows x nbasis
    double *values;     // nmo values or none
    uint32_t checksum;  // over the coefficients (seeds the keys of orbital grids)
};

struct moldata {
    char name[100];
    int nmol;
    int natoms;
    int ndummy[2];
    int multiplicity;
    int charge;
    int nalpha;
    int nbeta;
    int closed;
    int nbasis;
    int nshell;
    int nprim;
    int nbits;
    int intsize;
    atomdata *atoms;
    symdata *symmetry;
    shell *shells;
    struct shell_ranges *shell_ranges;
    moset *mos, *mob, *los, *lob, *nos;
    double **total_density;  // lower-triangular, nbasis rows in one block (alloc_tri_double_block)
    double **overlap;
    struct capability *capability;
    uint32_t checksum;
    struct pending_checksums *pending;  // the sets' checksums still being made, or none
};

// The largest angular momentum, contraction count, primitive count,
// cartesian component count and function block of the record's shells (0
// without shells).
int max_shell_l(const moldata *mol);
int max_shell_ngc(const moldata *mol);
int max_shell_nprim(const moldata *mol);
int max_shell_ncart(const moldata *mol);
int max_shell_block(const moldata *mol);
void print_shells(const moldata *mol);

// With checksums_later, the orbital sets' checksums are made on threads of
// their own after the call returns: read a set's checksum only after
// moldata_finish_checksums.
moldata *load_moldata(const char *job, bool checksums_later = false);
// Waits for the sets' checksums of a load with checksums_later (nothing to
// wait for otherwise). Called from the thread that loaded the record.
void moldata_finish_checksums(moldata *mol);
void free_moldata(moldata *mol);
capability *moldata_capabilities(const moldata *mol);

moldata *read_control(const char *job);
void Read_atomdata(moldata *mol, const char *job);
void read_symmetry(moldata *mol, const char *job);
void read_basis(moldata *mol, const char *job);

int element_number(const char *name);
char *element_symbol(char *out, int z, int case_option);
int read_word(FILE *f, char *out);
int read_keyword_int(FILE *f, const char *keyword);
void read_keyword_pair(FILE *f, const char *keyword, int *a, int *b);
char *symbol_m(const char *name);

// Orbital files and density matrices.
// One orbital file; its vectors lie in one block (coef[0] onwards).
moset *read_orbital_file(const char *path, int nbasis, int intsize);
void read_orbital_files(const char *job, int nbasis, int intsize, int closed, moset **mos, moset **mob,
                        moset **los, moset **lob, moset **nos);
// The total density matrix of the occupied orbitals (lower triangle, one
// block: release with dealloc_tri_double_block); none when the sets do not
// hold every occupied orbital, or (after vp_fail) when memory runs out. With
// sum, *sum is set to the matrix's density_checksum.
double **Compute_density(const moset *mos, const moset *mob, int nalpha, int nbeta, int closed, int nbasis,
                         uint32_t *sum = nullptr);
uint32_t density_checksum(double *const *total, int nbasis);
void free_moset(moset *set);

// The loader's pieces in orbital_sets.cpp: the checksum of a set's first
// ncols coefficient columns, and every orbital file of the job (null where
// there is none or it cannot be read, with its line), each set's checksum
// made as it is read with sum, left to the caller without.
uint32_t orbital_set_checksum(const moset *s, int ncols);
void read_orbital_sets(const char *job, int nbasis, int intsize, int closed, moset **mos, moset **mob,
                       moset **los, moset **lob, moset **nos, bool sum);

}  // namespace velpoint

#endif
