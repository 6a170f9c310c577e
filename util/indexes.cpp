// String, path and file routines.
#include "util/indexes.h"

#include "util/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Compares and searches strings, splits and probes paths, lists directories and looks names up in
// job lists, mostly through C library and POSIX calls. The routines keep no shared state and need
// no order of calls; get_dir_listing relies on isadirectory to pick out subdirectories, and
// write_file_atomic passes its work to atomic_file_write. The path probes describe only the moment
// of the call, so a later open or save can still fail and needs its own check.
int my_strcmp(const char *a, const char *b)
{
    if (!a || !b) return 0;
    return std::strcmp(a, b);
}

int my_strncmp(const char *a, const char *b, int n)
{
    // A negative n must stop here, since size_t would turn it into a huge count.
    if (!a || !b || n <= 0) return 0;
    return std::strncmp(a, b, size_t(n));
}

const char *my_index(const char *s, int c)
{
    if (!s) return nullptr;
    char ch = char(c);
    // strchr would find the terminator. The test follows the narrowing to char, so a c of 256 is
    // refused as well.
    if (ch == '\0') return nullptr;
    return std::strchr(s, ch);
}

char *my_index(char *s, int c)
{
    return const_cast<char *>(my_index(const_cast<const char *>(s), c));
}

const char *rmy_index(const char *s, int c)
{
    if (!s) return nullptr;
    char ch = char(c);
    if (ch == '\0') return nullptr;
    return std::strrchr(s, ch);
}

char *rmy_index(char *s, int c)
{
    return const_cast<char *>(rmy_index(const_cast<const char *>(s), c));
}

void get_dir_and_fname(char *path, char *dir, char *fname)
{
    if (!path) {
        std::strcpy(dir, ".");
        std::strcpy(fname, "unnamed");
        return;
    }
    char *slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(dir, ".");
        std::memmove(fname, path, std::strlen(path) + 1);
        return;
    }
    *slash = '\0';
    // dir is filled before fname, and memmove allows either buffer to overlap path: "a/b/c.inp"
    // gives "a/b" and "c.inp".
    std::memmove(dir, path, std::strlen(path) + 1);
    std::memmove(fname, slash + 1, std::strlen(slash + 1) + 1);
}

int isafile(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return S_ISREG(st.st_mode) ? 1 : 0;
}

int isadirectory(const char *path)
{
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

int readable(const char *path)
{
    if (!path || std::strlen(path) < 2) return 0;
    // Opening the path tests the real access rights; a directory that can be opened for reading
    // passes too.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

int writable(const char *path)
{
    if (!path || !*path) return 0;
    struct stat st;
    // The rename itself needs rights on the directory only, so a write-protected target has to be
    // refused explicitly.
    if (stat(path, &st) == 0 && access(path, W_OK) != 0) return 0;
    std::string p(path);
    size_t slash = p.find_last_of('/');
    std::string dir;
    if (slash == std::string::npos)
        dir = ".";
    else if (slash == 0)
        dir = "/";
    else
        dir = p.substr(0, slash);
    // Creating a name in the directory needs both write and search permission: "run.out" checks
    // ".", "/x" checks "/".
    return access(dir.c_str(), W_OK | X_OK) == 0 ? 1 : 0;
}

void sort_string_array(char **names, int count)
{
    if (!names || count < 2) return;
    std::stable_sort(names, names + count,
                     [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
}

int get_dir_listing(const char *dir, char **names, int *count, const char *suffix, int capacity)
{
    // Cleared before any other check, so a caller can loop over *count after a failure.
    if (count) *count = 0;
    if (!dir || !suffix || !count) return 0;
    std::string d(dir);
    if (!d.empty() && d.front() == '"') d.erase(0, 1);
    if (!d.empty() && d.back() == '"') d.pop_back();
    DIR *dp = opendir(d.c_str());
    if (!dp) return 0;
    const bool dirs_only = std::strcmp(suffix, "DIRECTORY") == 0;
    const size_t slen = std::strlen(suffix);
    std::vector<std::string> found;
    while (struct dirent *e = readdir(dp)) {
        const char *n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) continue;
        if (dirs_only) {
            // readdir gives bare names, which stat would look up in the working directory.
            std::string full = d + "/" + n;
            if (isadirectory(full.c_str())) found.emplace_back(n);
        } else {
            size_t len = std::strlen(n);
            // The length test keeps the comparison from starting before the name; found keeps
            // copies because readdir may reuse its entry.
            if (len >= slen && std::memcmp(n + len - slen, suffix, slen) == 0) found.emplace_back(n);
        }
    }
    closedir(dp);
    std::sort(found.begin(), found.end(), [](const std::string &a, const std::string &b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    int stored = 0;
    for (const std::string &s : found) {
        // Stopping early keeps the names stored so far; with names null nothing is stored, and any
        // match makes the result 2.
        if (stored >= capacity || !names) break;
        char *c = static_cast<char *>(std::malloc(s.size() + 1));
        if (!c) break;
        std::memcpy(c, s.c_str(), s.size() + 1);
        names[stored++] = c;
    }
    *count = stored;
    // A failed malloc also ends in 2, so 2 means an incomplete list and not only a full array.
    return stored < int(found.size()) ? 2 : 1;
}

int write_file_atomic(const char *path, const char *data, size_t len)
{
    return atomic_file_write(path, data, len);
}

int job_list_has(const char *text, size_t len, const char *name)
{
    if (!text || !name || !*name) return 0;
    size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t' || name[n - 1] == '\r')) n--;
    if (n == 0) return 0;
    size_t pos = 0;
    while (pos < len) {
        // memchr is bounded by len, so text needs no terminator.
        const char *nl = static_cast<const char *>(std::memchr(text + pos, '\n', len - pos));
        size_t end = nl ? size_t(nl - text) : len;
        // a line edited elsewhere may end in blanks or a CR: still the same deck
        size_t last = end;
        while (last > pos && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
            last--;
        // For "a.inp", the line "a.inp" followed by a blank and a CR shrinks from 7 to 5 bytes and
        // matches.
        if (last - pos == n && std::memcmp(text + pos, name, n) == 0) return 1;
        // Without a final line feed this moves pos past len, which ends the loop.
        pos = end + 1;
    }
    return 0;
}
