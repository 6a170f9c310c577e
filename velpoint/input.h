// Options, commands and the command language of velpoint.
#ifndef VELPOINT_INPUT_H
#define VELPOINT_INPUT_H

#include <cstddef>

namespace velpoint {

struct moldata;

struct option_entry {
    const char *name;
    char type;  // 'i', 'd' or 'c'
    int ivalue;
    double dvalue;
    char cvalue[264];
};

enum {
    OPT_XS,
    OPT_YS,
    OPT_ZS,
    OPT_XL,
    OPT_YL,
    OPT_ZL,
    OPT_XP,
    OPT_YP,
    OPT_ZP,
    OPT_MEMMAX,
    OPT_THRESH,
    OPT_MOACC,
    OPT_NUMT,
    OPT_BASE,
    OPT_PATH,
    OPT_BANNER,
    OPT_FORCE,
    OPT_FGRID,
    OPT_XR,
    OPT_YR,
    OPT_ZR,
    OPT_COUNT
};

enum {
    CMD_END,
    CMD_EP,
    CMD_DEN,
    CMD_DENA,
    CMD_DENB,
    CMD_SPIN,
    CMD_MOA,
    CMD_MOB,
    CMD_LOA,
    CMD_LOB,
    CMD_NOS,
    CMD_PARTD,
    CMD_PARTS,
    CMD_CHELP,
    CMD_COUNT
};

struct exeq {
    const char *name;
    int index;  // CMD_*
    int nargs;
    char arg1[257];
    char arg2[257];
    char arg3[258];
    exeq *next;
};

extern option_entry option_table[OPT_COUNT];
void reset_options(void);  // restores the defaults

void to_lower_str(char *s);
// The option pass over n words. `-force` whose next word holds no number
// (or that ends the line) means `-force 1`.
int parse_options(int n, char **words);
// The -numt value that the option pass over the words would leave, without
// changing the words or the table: read before the job loads, so that the
// load keeps to the thread count too.
int numt_of_words(int n, char *const *words);
// A text longer than the field is cut to it and marked (option_text_cut),
// with a line saying so.
void set_option_value(option_entry *e, const char *value);
// 1 when the last text given to option k did not fit its field.
int option_text_cut(int k);
// The command pass; a node that cannot be allocated fails the program
// (vp_fail) and ends the list there.
exeq *make_exeq_list(int n, char **words);
void add_exeq(exeq **first, exeq **last, int index, const char *a1, const char *a2, const char *a3);
void free_exeq_list(exeq *first);
// Reads one whole line from standard input into *buf (malloc'ed, grown as
// needed, *size bytes) and splits it into words, kept in *words (grown as
// needed, *nwords entries); gives the number of words. The end of input
// gives the word -end. 0 (with a line) when memory runs out.
int read_command_line(char **buf, size_t *size, char ***words, int *nwords);
// The decimal integer at the start of text (0 when there is none), not
// limited to the range of an int.
long long orbital_number(const char *text);
double *select_mos(const moldata *mol, const char *list, int type, int negate);

}  // namespace velpoint

#endif
