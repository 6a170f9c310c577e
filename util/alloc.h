// Array allocators: 2-D arrays are tables of row pointers, 3-D arrays one
// level more, triangular arrays rows of growing length (row i holds i + 1
// values). The arrays carry no header; the caller keeps the dimensions.
//
// Every routine reports failure by an empty result (nullptr) and prints
// nothing. A failed allocation leaves nothing allocated behind. A failed
// reallocation has released the array passed in entirely, so that nothing
// leaks: the caller must not use (nor release) the old pointer again.
// Negative sizes are a failure. Element storage is not initialised.
#ifndef VEL_UTIL_ALLOC_H
#define VEL_UTIL_ALLOC_H

#include <cstddef>

char **alloc_2d_char_array(int rows, int cols);
int **alloc_2d_int_array(int rows, int cols);
float **alloc_2d_float_array(int rows, int cols);
double **alloc_2d_double_array(int rows, int cols);

int ***alloc_3d_int_array(int n1, int n2, int n3);
float ***alloc_3d_float_array(int n1, int n2, int n3);
double ***alloc_3d_double_array(int n1, int n2, int n3);

double **alloc_tri_double_array(int rows);

// Contents survive up to the smaller of the old and new sizes.
char **realloc_2d_char_array(char **a, int new_rows, int new_cols, int old_rows);
int **realloc_2d_int_array(int **a, int new_rows, int new_cols, int old_rows);
float **realloc_2d_float_array(float **a, int new_rows, int new_cols, int old_rows);
double **realloc_2d_double_array(double **a, int new_rows, int new_cols, int old_rows);

int ***realloc_3d_int_array(int ***a, int new_n1, int new_n2, int new_n3, int old_n1, int old_n2);
float ***realloc_3d_float_array(float ***a, int new_n1, int new_n2, int new_n3, int old_n1, int old_n2);
double ***realloc_3d_double_array(double ***a, int new_n1, int new_n2, int new_n3, int old_n1, int old_n2);

double **realloc_tri_double_array(double **a, int new_rows, int old_rows);

// Release: an empty array is ignored, empty row (and plane) slots are skipped.
// The last dimension is not needed and only kept for the callers' symmetry.
void dealloc_2d_char_array(char **a, int rows, int cols);
void dealloc_2d_int_array(int **a, int rows, int cols);
void dealloc_2d_float_array(float **a, int rows, int cols);
void dealloc_2d_double_array(double **a, int rows, int cols);

void dealloc_3d_int_array(int ***a, int n1, int n2, int n3);
void dealloc_3d_float_array(float ***a, int n1, int n2, int n3);
void dealloc_3d_double_array(double ***a, int n1, int n2, int n3);

void dealloc_tri_double_array(double **a, int rows);

// A zero-filled block of count elements of size bytes, as calloc, for a large
// array written all over (a grid's values, a table): from 2 MiB on it starts
// on a 2 MiB boundary and asks for huge pages, so that its first touch faults
// once per 2 MiB rather than once per 4 KiB (on a virtual machine the faults
// cost far more than the zeroing). Released with std::free; nullptr when it
// cannot be had or count * size does not fit in a size_t.
void *alloc_zeroed_large(size_t count, size_t size);

// The same without the zeroing, for a block every element of which is
// written before it is read (the threads that use it then take the first
// touch of its pages): on a 64-byte boundary, and from 256 KiB on on a
// 2 MiB one with all of it, rounded up to whole 2 MiB, asked for as huge
// pages (on a virtual machine 64 faults of 4 KiB cost far more than the
// zeroing of one 2 MiB page).
// Released with std::free; nullptr as alloc_zeroed_large.
void *alloc_large(size_t count, size_t size);

// Block arrays: the same row-pointer tables, but all elements live in one
// zero-filled block (rows[0] is its start, 3-D planes follow one another),
// so an array costs two or three allocations however many rows it has and
// is released without its dimensions. Blocks of 4 MiB and more are fresh
// memory from one 2 MiB boundary to another, all of it asked for as huge
// pages (the row tables and smaller blocks come from malloc). Sizes must be positive; the element
// count is multiplied in 64 bits and a count that does not fit is refused.
// A failed growth leaves the array passed in as it was (still owned by the
// caller); a successful one keeps the first min(old, new) rows (2-D) or
// rows of every plane (3-D), zero-fills the rest and releases the old block.
int **alloc_2d_int_block(int rows, int cols);
float **alloc_2d_float_block(int rows, int cols);
double **alloc_2d_double_block(int rows, int cols);

int **grow_2d_int_block(int **a, int old_rows, int new_rows, int cols);
float **grow_2d_float_block(float **a, int old_rows, int new_rows, int cols);
double **grow_2d_double_block(double **a, int old_rows, int new_rows, int cols);

// A triangular array in one zero-filled block: row i (i + 1 values) follows
// row i - 1, so the rows read in order are one run of memory.
double **alloc_tri_double_block(int rows);
void dealloc_tri_double_block(double **a);

void dealloc_2d_int_block(int **a);
void dealloc_2d_float_block(float **a);
void dealloc_2d_double_block(double **a);

float ***alloc_3d_float_block(int n1, int n2, int n3);
double ***alloc_3d_double_block(int n1, int n2, int n3);

// Grows (or shrinks) the rows of every plane from old_n2 to new_n2.
float ***grow_3d_float_block(float ***a, int n1, int old_n2, int new_n2, int n3);
double ***grow_3d_double_block(double ***a, int n1, int old_n2, int new_n2, int n3);

void dealloc_3d_float_block(float ***a);
void dealloc_3d_double_block(double ***a);

// A zero-filled vector of new_n elements of size bytes (one element when
// new_n is not positive) holding the first min(old_n, new_n) elements of a,
// which is released on success and left as it was on failure (nullptr). a
// may be nullptr, or a block from malloc or calloc or from this function.
void *grow_1d_block(void *a, int old_n, int new_n, size_t size);

// 1 when one block of points * (basis functions + 2) floats can be
// allocated (it is released again at once), else 0. Sizes are multiplied in
// 64 bits, so large grids do not overflow into a wrong answer, and a block
// larger than the machine's physical memory is 0 without trying.
int test_alloc_2d_float_array(int points, int nbf);

// Memory hooks, so that tests can make a chosen allocation fail and count
// live blocks. Set them only while no other thread allocates through this
// module; alloc_reset_hooks() restores malloc, realloc and free.
struct alloc_hooks {
    void *(*malloc_fn)(size_t);
    void *(*realloc_fn)(void *, size_t);
    void (*free_fn)(void *);
};
void alloc_set_hooks(const alloc_hooks *hooks);
void alloc_reset_hooks(void);

#endif
