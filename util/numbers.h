// The one reader of real numbers for every text reader of the suite, and the
// fixed-point writer of the programs that write millions of them.
//
// A number is [blanks] [sign] digits [. digits] [exponent], or with the
// digits only after the point; the exponent is e or E (and, for the formats
// written by the engine's Fortran code, d or D) with an optional sign and
// digits. Refused: nan and inf in any spelling, hexadecimal numbers, and
// numbers too large for a double. A result too small for a double is 0.
#ifndef UTIL_NUMBERS_H
#define UTIL_NUMBERS_H

enum {
    NUM_PLAIN = 0,     // exponent letters e, E
    NUM_FORTRAN_D = 1  // also d, D (1.5D-03)
};

// Reads the number at the start of text (after blanks); gives the end of the
// number and sets *out, or gives nullptr (and leaves *out) when there is no
// number there or it is refused. What follows the number is the caller's.
const char *read_number(const char *text, double *out, int flags);

// Up to n numbers one after the other, separated by blanks; gives how many
// were read before the first that is not a number (or is refused).
int read_numbers(const char *text, double *out, int n, int flags);

// A whole word that is one number (nothing may follow it).
bool parse_number(const char *word, double *out, int flags);

// The text printf("%*.*f", width, decimals, v) gives, 0 <= decimals <= 9,
// written to buf (room for 340 characters) and terminated; gives its length.
// Exact (the same rounding of the exact binary value), and quicker than
// printf where |v| 10^decimals is below 2^52 and width at most 32; printf
// itself beyond.
int format_fixed(char *buf, double v, int decimals, int width = 0);

#endif
