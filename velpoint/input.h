// Options, commands and the command language of velpoint.
#ifndef VELPOINT_INPUT_H
#define VELPOINT_INPUT_H

struct moldata;

struct option_entry {
  const char *name;
  char type;  // 'i', 'd' or 'c'
  int ivalue;
  double dvalue;
  char cvalue[264];
};

enum {
  OPT_XS, OPT_YS, OPT_ZS, OPT_XL, OPT_YL, OPT_ZL, OPT_XP, OPT_YP, OPT_ZP, OPT_MEMMAX,
  OPT_THRESH, OPT_MOACC, OPT_NUMT, OPT_BASE, OPT_PATH, OPT_BANNER, OPT_FORCE, OPT_FGRID,
  OPT_XR, OPT_YR, OPT_ZR, OPT_COUNT
};

enum {
  CMD_END, CMD_EP, CMD_DEN, CMD_DENA, CMD_DENB, CMD_SPIN, CMD_MOA, CMD_MOB, CMD_LOA, CMD_LOB,
  CMD_NOS, CMD_PARTD, CMD_PARTS, CMD_CHELP, CMD_COUNT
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
int parse_options(int n, char **words);
void set_option_value(option_entry *e, const char *value);
exeq *make_exeq_list(int n, char **words);
void add_exeq(exeq **first, exeq **last, int index, const char *a1, const char *a2,
              const char *a3);
void free_exeq_list(exeq *first);
// Reads one line from standard input into buf (at least 262 characters) and
// splits it into words (at most 256); gives the number of words.
int read_command_line(char *buf, char **words, int maxlen);
double *select_mos(const moldata *mol, const char *list, int type, int negate);

#endif
