// Options, commands and the command language ("Input" module).
#include "velpoint/input.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velpoint/frame.h"
#include "velpoint/moldata.h"
#include "util/numbers.h"

namespace velpoint {

// The rows stand in the order of the OPT_ enum, since one index k serves both; a new option goes
// to the same place in each. The number columns are ivalue, then dvalue, and the type letter says
// which field counts.
void reset_options(options &o)
{
    static const option_entry defaults[OPT_COUNT] = {
        {"-xs", 'd', 0, 0, ""},       {"-ys", 'd', 0, 0, ""},        {"-zs", 'd', 0, 0, ""},
        {"-xl", 'd', 0, 0, ""},       {"-yl", 'd', 0, 0, ""},        {"-zl", 'd', 0, 0, ""},
        {"-xp", 'i', 30, 0, ""},      {"-yp", 'i', 30, 0, ""},       {"-zp", 'i', 30, 0, ""},
        {"-memmax", 'd', 0, 400, ""}, {"-thresh", 'd', 0, 1e-6, ""}, {"-moacc", 'd', 0, 1e-6, ""},
        {"-numt", 'i', -4, 0, ""},    {"-base", 'c', 0, 0, ""},      {"-path", 'c', 0, 0, "."},
        {"-banner", 'i', 0, 0, ""},   {"-force", 'i', 0, 0, ""},     {"-fgrid", 'i', 1, 0, ""},
        {"-xr", 'd', 0, 0.5, ""},     {"-yr", 'd', 0, 0.5, ""},      {"-zr", 'd', 0, 0.5, ""}};
    for (int i = 0; i < OPT_COUNT; ++i) {
        o.entry[i] = defaults[i];
        o.cut[i] = 0;
    }
}

options::options()
{
    reset_options(*this);
}

// The comparison is exact and the names are lower case, so the word must have been lowered before.
const command_row *find_command(const char *word)
{
    for (int k = 0; k < command_count; ++k)
        if (!std::strcmp(word, command_table[k].name)) return &command_table[k];
    return nullptr;
}

void to_lower_str(char *s)
{
    if (!s) return;
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = (char)(*s - 'A' + 'a');
}

int option_text_cut(const options &o, int k)
{
    return k >= 0 && k < OPT_COUNT ? o.cut[k] : 0;
}

// strtoll stops at the first character that is no digit ("12ab" gives 12) and holds a number too
// large at the limit of long long, so it stays out of any orbital range.
long long orbital_number(const char *text)
{
    if (!text) return 0;
    char *end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    return end == text ? 0 : v;
}

namespace {

// Stores the value by the entry's type; true when a text did not fit its field.
bool store_value(option_entry &e, const char *v)
{
    switch (e.type) {
        case 'i': {
            long x = std::strtol(v, nullptr, 10);
            // Where long is wider than int, the clamp keeps the cast from wrapping: 3000000000 is
            // stored as 2147483647.
            if (x > 2147483647L) x = 2147483647L;
            if (x < -2147483647L - 1) x = -2147483647L - 1;
            e.ivalue = (int)x;
            return false;
        }
        case 'd': {
            double x = 0;
            read_number(v, &x, NUM_PLAIN);
            e.dvalue = x;
            return false;
        }
        default: {
            // The field's last byte is for the closing zero: 263 characters fit, 264 are cut.
            bool cut = std::strlen(v) >= sizeof e.cvalue;
            if (cut)
                vp_print("Input set_option_value: the value of %s is longer than %d characters\n", e.name,
                         (int)sizeof e.cvalue - 1);
            std::snprintf(e.cvalue, sizeof e.cvalue, "%s", v);
            return cut;
        }
    }
}

}  // namespace

void set_option_value(options &o, int k, const char *v)
{
    if (k < 0 || k >= OPT_COUNT || !v) return;
    // A cut text would name another directory or file: marked, so that the
    // commands that use it refuse.
    const bool cut = store_value(o.entry[k], v);
    // The mark follows the last text alone, so a later one that fits clears it.
    if (o.entry[k].type == 'c') o.cut[k] = cut ? 1 : 0;
}

// Every word is compared with the option names, the value words too, as i is not moved past a
// value. Each word is lowered in place on its own turn, so "-base MyJob" stores MyJob but leaves
// myjob in words. Gives 1 when at least one option word was found.
int parse_options(options &o, int n, char **words)
{
    int matched = 0;
    for (int i = 0; i < n; ++i) {
        to_lower_str(words[i]);
        for (int k = 0; k < OPT_COUNT; ++k)
            if (!std::strcmp(words[i], o.entry[k].name)) {
                if (k == OPT_FORCE) {
                    // -force alone (no number after it) asks for recomputing.
                    const char *v = i + 1 < n ? words[i + 1] : "";
                    char *end = nullptr;
                    long x = std::strtol(v, &end, 10);
                    // Any number is brought to 0 or 1: "-force 0" gives 0, "-force 7" gives 1, and
                    // "-force -xp" gives 1 because strtol finds no digits.
                    o.entry[k].ivalue = end == v ? 1 : x != 0;
                } else if (i + 1 < n) {
                    // An option word without a value word changes nothing but still counts.
                    // The value is copied before its own turn lowercases it.
                    std::string copy(words[i + 1]);
                    set_option_value(o, k, copy.c_str());
                }
                matched = 1;
                break;
            }
    }
    return matched;
}

// Works on a copy of the entry, which leaves the options as they are. The words may not be lowered
// yet, hence strcasecmp; the last -numt that has a word after it wins.
int numt_of_words(const options &o, int n, char *const *words)
{
    option_entry e = o.entry[OPT_NUMT];
    for (int i = 0; i + 1 < n; ++i)
        if (!strcasecmp(words[i], e.name)) store_value(e, words[i + 1]);
    return e.ivalue;
}

// Appends a node; *first and *last must both be null for an empty list. calloc leaves the
// arguments not given as empty strings and next as null. The name points into the row and is not
// copied, so the row must outlive the node.
void add_exeq(exeq **first, exeq **last, const command_row *row, const char *a1, const char *a2,
              const char *a3)
{
    exeq *e = (exeq *)std::calloc(1, sizeof(exeq));
    if (!e) return vp_fail("Input add_exeq: cannot allocate newptr");
    e->name = row->name;
    e->row = row;
    e->nargs = row->nargs;
    if (a1) std::snprintf(e->arg1, sizeof e->arg1, "%s", a1);
    if (a2) std::snprintf(e->arg2, sizeof e->arg2, "%s", a2);
    if (a3) std::snprintf(e->arg3, sizeof e->arg3, "%s", a3);
    if (*last)
        (*last)->next = e;
    else
        *first = e;
    *last = e;
}

// Arguments are not skipped after a command, so an argument that is itself a command name makes a
// node of its own as well. Arguments missing at the end of the line stay empty, while nargs still
// gives the row's count. The caller frees the list with free_exeq_list.
exeq *make_exeq_list(int n, char **words)
{
    exeq *first = nullptr, *last = nullptr;
    for (int i = 0; i < n && !vp_failed(); ++i) {
        to_lower_str(words[i]);
        if (const command_row *row = find_command(words[i])) {
            int na = row->nargs;
            const char *a1 = na >= 1 && i + 1 < n ? words[i + 1] : nullptr;
            const char *a2 = na >= 2 && i + 2 < n ? words[i + 2] : nullptr;
            const char *a3 = na >= 3 && i + 3 < n ? words[i + 3] : nullptr;
            // Arguments are copied lower case, as their own turn will leave them.
            char b1[300] = "", b2[300] = "", b3[300] = "";
            if (a1) std::snprintf(b1, sizeof b1, "%s", a1), to_lower_str(b1);
            if (a2) std::snprintf(b2, sizeof b2, "%s", a2), to_lower_str(b2);
            if (a3) std::snprintf(b3, sizeof b3, "%s", a3), to_lower_str(b3);
            add_exeq(&first, &last, row, a1 ? b1 : nullptr, a2 ? b2 : nullptr, a3 ? b3 : nullptr);
        }
    }
    return first;
}

void free_exeq_list(exeq *first)
{
    while (first) {
        exeq *n = first->next;
        std::free(first);
        first = n;
    }
}

// Lines without a word are passed over, so a return of 0 means failure. The words point into *buf
// and hold only until the next call, which overwrites or moves it.
int read_command_line(char **buf, size_t *size, char ***words, int *nwords)
{
    auto room = [&](size_t need) {
        if (need <= *size) return true;
        size_t cap = *size ? *size : 256;
        while (cap < need) cap *= 2;
        // *buf and *size change only on success; after a failed realloc the old block is still the
        // caller's.
        char *b = (char *)std::realloc(*buf, cap);
        if (!b) return false;
        *buf = b;
        *size = cap;
        return true;
    };
    for (;;) {
        size_t n = 0;
        bool eof = false;
        if (!room(8)) break;
        for (;;) {
            int c = std::getchar();
            if (c == EOF) {
                eof = true;
                break;
            }
            // Eight bytes past n cover this character and, should the input end next, " -end" with
            // its closing zero.
            if (!room(n + 8)) return vp_fail("Input read_command_line: cannot allocate line"), 0;
            if (c == '\n') {
                (*buf)[n++] = ' ';
                break;
            }
            (*buf)[n++] = (char)c;
        }
        (*buf)[n] = 0;
        // A last line without a newline keeps its words: "abc" and then the end of input gives abc
        // and -end.
        if (eof) std::strcat(*buf, " -end");
        int nw = 0;
        // The split waits until the line is whole, because realloc may move the buffer that the
        // word pointers point into. Only the blank separates words.
        char *p = *buf;
        while (*p) {
            while (*p == ' ') ++p;
            if (!*p) break;
            if (nw == *nwords) {
                int cap = *nwords ? 2 * *nwords : 256;
                char **w = (char **)std::realloc(*words, sizeof(char *) * (size_t)cap);
                if (!w) return vp_fail("Input read_command_line: cannot allocate words"), 0;
                *words = w;
                *nwords = cap;
            }
            (*words)[nw++] = p;
            while (*p && *p != ' ') ++p;
            if (*p) *p++ = 0;
        }
        if (nw > 0) return nw;
    }
    vp_fail("Input read_command_line: cannot allocate line");
    return 0;
}

// Gives one weight per orbital of the set, 0 for those not chosen, in an array the caller frees,
// or null when the set cannot be used. For type 1, a closed shell, five orbitals and the list
// "1,3-4" the weights are 2 0 2 2 0.
double *select_mos(const moldata *mol, const char *list, int type, int negate)
{
    if (!mol) return nullptr;
    const moset *set = nullptr;
    int occ = 0, flag = 0;
    const char *missing = nullptr;
    const capability *cap = mol->capability;
    capability local{};
    if (!cap) {
        // The record made here is copied and freed at once; if none can be made, local stays zero
        // and the orbital type is refused below.
        capability *c = moldata_capabilities(mol);
        if (c) {
            local = *c;
            std::free(c);
        }
        cap = &local;
    }
    switch (type) {
        case 1:
            set = mol->mos, occ = mol->nalpha, flag = cap->alpha_mos;
            missing = "Alpha Orbitals not available for current molecule";
            break;
        case -1:
            set = mol->mob, occ = mol->nbeta, flag = cap->beta_mos;
            missing = "Beta Orbitals not available for current molecule";
            break;
        case 2:
            set = mol->los, occ = mol->nalpha, flag = cap->localized_mos;
            missing = "Localized Alpha Orbitals not available for current molecule";
            break;
        case -2:
            set = mol->lob, occ = mol->nbeta, flag = cap->localized_beta_mos;
            missing = "Localized Beta Orbitals not available for current molecule";
            break;
        case 0:
            set = mol->nos, occ = set ? set->nmo : 0, flag = cap->natural_orbitals;
            missing = "Natural Orbitals not available for current molecule";
            break;
        default:
            vp_print("Velpoint select_mos; orbital type %d not supported\n", type);
            return nullptr;
    }
    if (!flag || !set) {
        vp_print("%s\n", missing);
        return nullptr;
    }
    if (type == 0 && !set->values) {
        vp_print("Natural Orbitals not available for current molecule\n");
        return nullptr;
    }
    int n = set->nmo;
    // At least one entry is asked for, as calloc of 0 bytes may give null and look like a failure.
    double *w = (double *)std::calloc((size_t)(n > 0 ? n : 1), sizeof(double));
    if (!w) {
        vp_print("Velpoint select_mos; cannot allocate");
        return nullptr;
    }
    auto value = [&](int k) { return type == 0 ? set->values[k] : 1.0; };
    if (!list || !list[0]) {
        // Without a list the occupied orbitals are taken, but no more than the set holds; for type
        // 0 that is the whole set.
        int m = occ < n ? occ : n;
        for (int k = 0; k < m; ++k) w[k] = value(k);
    } else {
        char buf[300];
        // strtok_r writes into its text, so it works on a copy.
        std::snprintf(buf, sizeof buf, "%s", list);
        char *save = nullptr;
        for (char *piece = strtok_r(buf, ",", &save); piece; piece = strtok_r(nullptr, ",", &save)) {
            // Numbers are read whole: one beyond the range of an int is still a
            // number outside the set, and says so.
            long long lo, hi;
            // The search starts at the second character, so that a leading dash is left to the
            // first case: "-5" means 1 to 5, "5-" means 5 to n and "2-4" means 2 to 4.
            char *dash = std::strchr(piece + 1, '-');
            if (piece[0] == '-') {
                lo = 1;
                hi = orbital_number(piece + 1);
            } else if (dash) {
                lo = orbital_number(piece);
                hi = dash[1] ? orbital_number(dash + 1) : n;
            } else {
                lo = hi = orbital_number(piece);
            }
            // A piece that does not start with a number reads as 0 and is dropped here.
            if (lo < 1) continue;
            for (long long k = lo; k <= hi; ++k) {
                if (k > n) {
                    vp_print("Velpoint select_mos; mo no. %lld cannot be included in the list\n", k);
                    if (k > n + 1000) break;  // a huge range would print without end
                    continue;
                }
                // The weight is set, not added, so an orbital named twice counts once.
                w[k - 1] = value(k - 1);
            }
        }
    }
    for (int k = 0; k < n; ++k) {
        // Tiny weights are dropped before the sign and the doubling; the test for 0 in the next
        // step keeps an unused orbital from becoming -0.
        if (std::fabs(w[k]) < 1e-7) w[k] = 0;
        if (negate && w[k] != 0) w[k] = -w[k];
        if (mol->closed && w[k] != 0) w[k] *= 2;
    }
    return w;
}

}  // namespace velpoint
