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

#include <string>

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

// Largest coordinate, in Angstrom, that the suite takes from a person or a
// file (sign apart): far beyond any molecule, and far below where distances
// (squared differences) or fixed-point text of a coordinate run out.
constexpr double VEL_MAX_COORDINATE = 1.0e6;

// Whether a position is one the suite takes: every coordinate, times
// scale (to Angstrom), finite and within VEL_MAX_COORDINATE.
bool coordinates_in_range(const double *xyz, double scale = 1.0);

// A number typed into a window's field: the whole text, blanks around it
// apart, is one number of read_number and lies in lo .. hi.
enum { TYPED_OK = 0, TYPED_NOT_A_NUMBER = 1, TYPED_OUT_OF_RANGE = 2 };
// TYPED_OK sets *out (-0 is given as 0); otherwise *out is left as it was.
// A text that is not one number (empty, "1.5x", "nan", "inf", "1e400") is
// TYPED_NOT_A_NUMBER; a number outside lo .. hi is TYPED_OUT_OF_RANGE.
int read_typed_number(const char *text, double lo, double hi, double *out);
// A whole count: digits with an optional sign (no point, no exponent),
// within lo .. hi.
int read_typed_count(const char *text, long lo, long hi, long *out);
// The leading number of a text, for the fields whose rule reads the number
// a text starts with and 0 when it starts with none ("1,5" is 1, "abc" 0):
// TYPED_OK and *out set. A leading number read_number refuses (nan, inf in
// any spelling, beyond a double) is TYPED_NOT_A_NUMBER, one outside lo .. hi
// TYPED_OUT_OF_RANGE; both leave *out.
int read_leading_number(const char *text, double lo, double hi, double *out);
// The message of a refused field: "<what> must be a number from <lo> to
// <hi><unit>." with the bounds written as %.10g writes them.
std::string typed_number_message(const char *what, double lo, double hi, const char *unit = "");

// The text printf("%*.*f", width, decimals, v) gives, 0 <= decimals <= 9,
// written to buf (room for 340 characters) and terminated; gives its length.
// Exact (the same rounding of the exact binary value), and quicker than
// printf where |v| 10^decimals is below 2^52 and width at most 32; printf
// itself beyond.
int format_fixed(char *buf, double v, int decimals, int width = 0);

#endif
