// The keyword values of the engine's job files (<job>.control, the counts of
// <job>.basis): one search for every program that reads them. logsift and
// velpoint read the same files by two rules, each that of the engine program
// it stands beside, so the rule is the caller's to name.
#ifndef VEL_UTIL_JOB_KEYWORDS_H
#define VEL_UTIL_JOB_KEYWORDS_H

#include <cstdio>

enum class keyword_rule {
    // The file as lines, read in pieces of at most 79 characters: a piece
    // that begins with the keyword, compared without regard to case, gives
    // the integer directly after it ("$NATOMS 3", "$natoms5"); a later such
    // line gives the value in place of an earlier one.
    line_start,
    // The file as words of at most 99 characters, separated by blanks, tabs
    // and line ends, wherever they stand: a word equal to the keyword (case
    // matters) gives the next word when that is a whole decimal integer; the
    // search goes on after a next word that is none, and the first value
    // found counts.
    word,
};

// The next word of f, at most 99 characters (w holds 100) of a longer one;
// false at the end of the file.
bool next_job_word(FILE *f, char *w);

// 1 when w is a whole decimal integer within int's range, into *out.
bool job_word_int(const char *w, int *out);

// Reads words of f from its current position through the first one equal to
// key (the word rule's sections: "$coordinates", "$basis"); false when the
// file ends first.
bool skip_to_word(FILE *f, const char *key);

// Reads f from its current position to the value the keyword gives under
// rule; true with *value set, false (value untouched) when the file names
// no usable value. A value of 0 is a value.
bool find_keyword_int(FILE *f, const char *key, keyword_rule rule, int *value);

// The two values of a keyword under the word rule: both 0, then, from the
// current position, the two words after each occurrence, each an integer or
// else 0, until either is non-zero or the file ends.
void find_keyword_pair(FILE *f, const char *key, int *a, int *b);

#endif
