// The one reader of real numbers (see the header).
#include "util/numbers.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <strings.h>
#include <system_error>

const char *read_number(const char *text, double *out, int flags)
{
    if (!text) return nullptr;
    const char *p = text;
    while (std::isspace((unsigned char)*p)) ++p;
    const char *start = p;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (std::isdigit((unsigned char)*p)) ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (std::isdigit((unsigned char)*p)) ++p, ++digits;
    }
    if (!digits) return nullptr;
    // Only a complete exponent belongs to the number ("2e" is 2 followed by e).
    const char *mant_end = p;
    char e = *p;
    if (e == 'e' || e == 'E' || ((flags & NUM_FORTRAN_D) && (e == 'd' || e == 'D'))) {
        const char *q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (std::isdigit((unsigned char)*q)) {
            while (std::isdigit((unsigned char)*q)) ++q;
            p = q;
        }
    }
    // The common case (no Fortran D exponent, in range) is parsed where it
    // stands; large grid files are millions of such numbers.
    if (p == mant_end || e == 'e' || e == 'E') {
        double v = 0.0;
        const char *from = *start == '+' ? start + 1 : start;
        std::from_chars_result r = std::from_chars(from, p, v, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == p) {
            if (!std::isfinite(v)) return nullptr;
            *out = v;
            return p;
        }
    }
    std::string t(start, p);
    if (p != mant_end) t[mant_end - start] = 'e';
    errno = 0;
    // The text's decimal point is a point whatever locale the program runs in
    // (velsubmit keeps the user's).
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    double v = c_locale ? strtod_l(t.c_str(), nullptr, c_locale) : std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(v) || (errno == ERANGE && std::fabs(v) == HUGE_VAL)) return nullptr;
    *out = v;
    return p;
}

int read_numbers(const char *text, double *out, int n, int flags)
{
    int k = 0;
    const char *p = text;
    while (k < n && p) {
        const char *q = read_number(p, &out[k], flags);
        // numbers end at a blank (or the end of the text), as with scanf
        if (!q) break;
        ++k;
        p = q;
    }
    return k;
}

bool parse_number(const char *word, double *out, int flags)
{
    double v;
    const char *end = read_number(word, &v, flags);
    if (!end || *end) return false;
    *out = v;
    return true;
}

bool coordinates_in_range(const double *xyz, double scale)
{
    for (int k = 0; k < 3; k++)
        if (!(std::fabs(xyz[k] * scale) <= VEL_MAX_COORDINATE)) return false;
    return true;
}

int read_typed_number(const char *text, double lo, double hi, double *out)
{
    double v;
    const char *end = read_number(text, &v, NUM_PLAIN);
    if (!end) return TYPED_NOT_A_NUMBER;
    while (std::isspace((unsigned char)*end)) ++end;
    if (*end) return TYPED_NOT_A_NUMBER;
    if (!(v >= lo && v <= hi)) return TYPED_OUT_OF_RANGE;
    *out = v == 0 ? 0.0 : v;
    return TYPED_OK;
}

int read_leading_number(const char *text, double lo, double hi, double *out)
{
    double v = 0;
    if (text && !read_number(text, &v, NUM_PLAIN)) {
        // no number gives 0; a number that is there but refused is refused
        const char *p = text;
        while (std::isspace((unsigned char)*p)) ++p;
        if (*p == '+' || *p == '-') ++p;
        if (std::isdigit((unsigned char)*p) || (*p == '.' && std::isdigit((unsigned char)p[1])) ||
            strncasecmp(p, "nan", 3) == 0 || strncasecmp(p, "inf", 3) == 0)
            return TYPED_NOT_A_NUMBER;
        v = 0;
    }
    if (!(v >= lo && v <= hi)) return TYPED_OUT_OF_RANGE;
    *out = v == 0 ? 0.0 : v;
    return TYPED_OK;
}

int read_typed_count(const char *text, long lo, long hi, long *out)
{
    if (!text) return TYPED_NOT_A_NUMBER;
    const char *p = text;
    while (std::isspace((unsigned char)*p)) ++p;
    const char *start = p;
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit((unsigned char)*p)) return TYPED_NOT_A_NUMBER;
    while (std::isdigit((unsigned char)*p)) ++p;
    const char *digits_end = p;
    while (std::isspace((unsigned char)*p)) ++p;
    if (*p) return TYPED_NOT_A_NUMBER;
    long v = 0;
    const char *from = *start == '+' ? start + 1 : start;
    std::from_chars_result r = std::from_chars(from, digits_end, v);
    // a count too long for a long lies outside every range a field allows
    if (r.ec == std::errc::result_out_of_range) return TYPED_OUT_OF_RANGE;
    if (r.ec != std::errc() || r.ptr != digits_end) return TYPED_NOT_A_NUMBER;
    if (v < lo || v > hi) return TYPED_OUT_OF_RANGE;
    *out = v;
    return TYPED_OK;
}

std::string typed_number_message(const char *what, double lo, double hi, const char *unit)
{
    char t[96];
    std::snprintf(t, sizeof t, " must be a number from %.10g to %.10g", lo, hi);
    return std::string(what ? what : "The value") + t + (unit ? unit : "") + ".";
}

namespace {

const char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The last n (1 to 8) digits of v < 10^8 stored at out[0..n) as one 8-byte
// word (the bytes after them are zeros). The eight digits are made at once:
// the two halves of four, then their pairs, then the single digits, each step
// a multiply and shift on the fields of one word (first digit lowest).
inline void last_digits(char *out, uint32_t v, int n)
{
    const uint64_t merged = (uint64_t)(v / 10000) | ((uint64_t)(v % 10000) << 32);
    const uint64_t top = ((merged * 10486u) >> 20) & ((0x7Full << 32) | 0x7Full);
    const uint64_t hundreds = ((merged - 100 * top) << 16) + top;
    uint64_t tens = ((hundreds * 103u) >> 10) & 0x000F000F000F000Full;
    tens += (hundreds - 10 * tens) << 8;
    tens += 0x3030303030303030ull;
    tens >>= 8 * (8 - n);
    std::memcpy(out, &tens, 8);
}
#define VEL_EIGHT_DIGITS 1
#endif

// format_fixed for a fixed number of decimals (constant divisors).
template <int D>
int fixed_digits(char *buf, double v, int width)
{
    constexpr double kS[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    constexpr uint32_t kD[10] = {1u,      10u,      100u,      1000u,      10000u,
                                 100000u, 1000000u, 10000000u, 100000000u, 1000000000u};
    const double s = kS[D];
    const double a = std::fabs(v);
    if (!(a * s < 4.0e15) || width > 32) return std::snprintf(buf, 330, "%*.*f", width, D, v);
    // a * s = p + e exactly (p the rounded product). Adding and taking away
    // 2^52 rounds p to the nearest integer (ties to even); that is the rounding
    // of the exact product except when p is a half-integer: then e decides, and
    // an exact tie stays with the even neighbour, as printf does.
    const double p = a * s;
    // Dekker's exact product: the scales have at most 21 significant bits, so
    // the halves of a times s are exact and so is their error sum.
    const double c = 134217729.0 * a;
    const double ah = c - (c - a), al = a - ah;
    const double e = (ah * s - p) + al * s;
    const double big = 4503599627370496.0;
    double r = (p + big) - big;
    const double half = p - r;
    if (half == 0.5 && e > 0) r += 1;
    if (half == -0.5 && e < 0) r -= 1;
    const uint64_t q = (uint64_t)r;
    uint64_t ip = q / kD[D];
    uint32_t fp = (uint32_t)(q - ip * kD[D]);
#ifdef VEL_EIGHT_DIGITS
    if (ip < 10 && width <= 16) {
        const bool neg = std::signbit(v);
        // One integer digit (orbital coefficients, most numbers of a job): the
        // text has a fixed shape, written without loops and without a branch on
        // the sign, which is random for coefficients (a mispredicted branch costs
        // as much as the rest of the number). Each part is one store that may run
        // past its end into the place of the next part, written after it.
        const int len = (neg ? 1 : 0) + 1 + (D > 0 ? 1 + D : 0);
        const int out = width > len ? width : len;
        std::memset(buf, ' ', 16);
        char *o = buf + out - len;
        *o = '-';  // the digit takes this place when v is not negative
        o += neg ? 1 : 0;
        *o++ = (char)('0' + ip);
        if (D > 0) {
            *o++ = '.';
            if (D == 9) {
                *o++ = (char)('0' + fp / 100000000u);
                last_digits(o, fp % 100000000u, 8);
                o += 8;
            } else {
                last_digits(o, fp, D);
                o += D;
            }
        }
        *o = '\0';
        return out;
    }
#endif
    // Written in place, the length known first: digits stored and then read
    // back with wider loads stall the store buffer.
    int nint = 1;
    const bool small = ip < 4294967296ull;  // 32-bit digits then (every value of logsift's)
    if (small)
        for (uint32_t t = (uint32_t)ip; t >= 10; t /= 10) ++nint;
    else
        for (uint64_t t = ip; t >= 10; t /= 10) ++nint;
    const bool neg = std::signbit(v);
    const int len = (neg ? 1 : 0) + nint + (D > 0 ? 1 + D : 0);
    char *o = buf;
    if (width > len) {
        std::memset(o, ' ', 32);
        o += width - len;
    }
    if (neg) *o++ = '-';
    char *d = o + nint;
    if (small) {
        uint32_t t = (uint32_t)ip;
        do {
            *--d = (char)('0' + t % 10);
            t /= 10;
        } while (t);
    } else {
        do {
            *--d = (char)('0' + ip % 10);
            ip /= 10;
        } while (ip);
    }
    o += nint;
    if (D > 0) {
        *o = '.';
        char *f = o + 1 + D;
        int k = D;
        if (k & 1) {
            *--f = (char)('0' + fp % 10);
            fp /= 10;
            --k;
        }
        for (; k > 0; k -= 2) {
            f -= 2;
            std::memcpy(f, kDigitPairs + 2 * (fp % 100), 2);
            fp /= 100;
        }
        o += 1 + D;
    }
    *o = '\0';
    return (int)(o - buf);
}

}  // namespace

int format_fixed(char *buf, double v, int decimals, int width)
{
    switch (decimals < 0 ? 0 : decimals > 9 ? 9 : decimals) {
        case 0:
            return fixed_digits<0>(buf, v, width);
        case 1:
            return fixed_digits<1>(buf, v, width);
        case 2:
            return fixed_digits<2>(buf, v, width);
        case 3:
            return fixed_digits<3>(buf, v, width);
        case 4:
            return fixed_digits<4>(buf, v, width);
        case 5:
            return fixed_digits<5>(buf, v, width);
        case 6:
            return fixed_digits<6>(buf, v, width);
        case 7:
            return fixed_digits<7>(buf, v, width);
        case 8:
            return fixed_digits<8>(buf, v, width);
        default:
            return fixed_digits<9>(buf, v, width);
    }
}
