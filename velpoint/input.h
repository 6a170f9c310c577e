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

// The option values of one run; they persist from line to line.
struct options {
    option_entry entry[OPT_COUNT];
    int cut[OPT_COUNT];  // 1 where the last text given did not fit its field
    options();           // the defaults
    int ivalue(int k) const { return entry[k].ivalue; }
    double dvalue(int k) const { return entry[k].dvalue; }
    const char *text(int k) const { return entry[k].cvalue; }
};

void reset_options(options &o);  // restores the defaults
// The option pass over n words. `-force` whose next word holds no number
// (or that ends the line) means `-force 1`.
int parse_options(options &o, int n, char **words);
// The -numt value that the option pass over the words would leave, without
// changing the words or the options: read before the job loads, so that the
// load keeps to the thread count too.
int numt_of_words(const options &o, int n, char *const *words);
// A text longer than the field is cut to it and marked (option_text_cut),
// with a line saying so.
void set_option_value(options &o, int k, const char *value);
// 1 when the last text given to option k did not fit its field.
int option_text_cut(const options &o, int k);

void to_lower_str(char *s);

struct run_context;
struct exeq;

// A command word of the language: its name (lower case), how many argument
// words follow it (0, 1 or 3), and the handler that runs its node.
struct command_row {
    const char *name;
    int nargs;
    void (*run)(run_context &, const exeq &);
};

// The program's commands in the order the command pass compares them,
// defined beside their handlers (commands.cpp): the parser and the frame
// both read these rows.
extern const command_row command_table[];
extern const int command_count;
// The row named word, or none.
const command_row *find_command(const char *word);

struct exeq {
    const char *name;
    const command_row *row;  // the row the node was made from; none for a name no row has
    int nargs;
    char arg1[257];
    char arg2[257];
    char arg3[258];
    exeq *next;
};

// The command pass; a node that cannot be allocated fails the program
// (vp_fail) and ends the list there.
exeq *make_exeq_list(int n, char **words);
void add_exeq(exeq **first, exeq **last, const command_row *row, const char *a1, const char *a2,
              const char *a3);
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
