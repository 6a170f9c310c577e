// One keyword search of the engine's job files, by either reader's rule.
#include "util/job_keywords.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The one comparison of a line piece or a word with a keyword.
bool keyword_matches(const char *text, const char *key, keyword_rule rule)
{
    // Only the length of key is compared, so a longer word beginning with key passes here and the
    // number scan after it decides.
    if (rule == keyword_rule::line_start) return strncasecmp(text, key, std::strlen(key)) == 0;
    return std::strcmp(text, key) == 0;
}

}  // namespace

bool next_job_word(FILE *f, char *w)
{
    // The rest of a longer word stays in the file and comes back as the next word.
    return std::fscanf(f, "%99s", w) == 1;
}

bool job_word_int(const char *w, int *out)
{
    char *end = nullptr;
    // strtol reports overflow through errno and leaves it alone on success, so an old value must
    // be cleared.
    errno = 0;
    long v = std::strtol(w, &end, 10);
    if (end == w || *end || errno || v < INT_MIN || v > INT_MAX) return false;
    *out = (int)v;
    return true;
}

bool skip_to_word(FILE *f, const char *key)
{
    char w[128];
    while (next_job_word(f, w))
        if (keyword_matches(w, key, keyword_rule::word)) return true;
    return false;
}

bool find_keyword_int(FILE *f, const char *key, keyword_rule rule, int *value)
{
    if (rule == keyword_rule::line_start) {
        bool found = false;
        char buf[80];
        while (std::fgets(buf, sizeof buf, f)) {
            int v;
            // Scanning into v keeps an earlier value when a later line has no number.
            if (keyword_matches(buf, key, rule) && std::sscanf(buf + std::strlen(key), "%d", &v) == 1) {
                *value = v;
                found = true;
            }
        }
        return found;
    }
    char w[128];
    while (skip_to_word(f, key)) {
        if (!next_job_word(f, w)) return false;
        // The rejected word is already consumed: "$n x $n 4" passes over x and gives 4.
        if (job_word_int(w, value)) return true;
    }
    return false;
}

void find_keyword_pair(FILE *f, const char *key, int *a, int *b)
{
    *a = 0;
    *b = 0;
    char w[128];
    while (*a == 0 && *b == 0 && skip_to_word(f, key)) {
        int x = 0, y = 0;
        if (next_job_word(f, w) && job_word_int(w, &x)) *a = x;
        // Read even when the first word was no integer, so "x 7" gives 0 and 7 and ends the
        // search.
        if (next_job_word(f, w) && job_word_int(w, &y)) *b = y;
    }
}
