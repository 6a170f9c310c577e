// Shared pieces of the fuzz harnesses: a private scratch directory per
// process and the split of one fuzz input into the several files of a job.
#ifndef VEL_UTIL_FUZZ_FUZZ_FILES_H
#define VEL_UTIL_FUZZ_FUZZ_FILES_H

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The line that separates the files of one input. Parts missing at the end
// of the input are files that do not exist; an empty part is an empty file.
static const char fuzz_separator[] = "@@@@";

struct fuzz_part {
    bool present = false;
    std::string text;
};

inline std::vector<fuzz_part> fuzz_split(const uint8_t *data, size_t size, size_t nparts)
{
    std::vector<fuzz_part> parts(nparts);
    const char *p = (const char *)data, *end = p + size;
    const size_t seplen = sizeof fuzz_separator - 1;
    for (size_t k = 0; k < nparts && p <= end; ++k) {
        parts[k].present = true;
        const char *cut = end;
        for (const char *q = p; q + seplen <= end; ++q) {
            if ((q == p || q[-1] == '\n') && !std::memcmp(q, fuzz_separator, seplen) &&
                (q + seplen == end || q[seplen] == '\n')) {
                cut = q;
                break;
            }
        }
        parts[k].text.assign(p, (size_t)(cut - p));
        if (cut == end) break;
        p = cut + seplen + (cut + seplen < end ? 1 : 0);
    }
    return parts;
}

inline void fuzz_remove_tree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *d = opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
            closedir(d);
            for (const std::string &n : names) fuzz_remove_tree(path + "/" + n);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// A directory of this process under $TMPDIR (else /tmp), emptied by
// fuzz_clear_dir and removed when the process ends normally.
inline const std::string &fuzz_dir()
{
    static std::string dir;
    if (dir.empty()) {
        const char *t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/velfuzz.XXXXXX";
        if (!mkdtemp(&tmpl[0])) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = tmpl;
        std::atexit([] { fuzz_remove_tree(dir); });
    }
    return dir;
}

inline void fuzz_clear_dir()
{
    const std::string &dir = fuzz_dir();
    if (DIR *d = opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
        for (const std::string &n : names) fuzz_remove_tree(dir + "/" + n);
    }
}

inline void fuzz_write(const std::string &path, const std::string &text)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Writes every present part k as <base><exts[k]>.
inline void fuzz_write_parts(const std::vector<fuzz_part> &parts, const std::string &base,
                             const char *const *exts)
{
    for (size_t k = 0; k < parts.size(); ++k)
        if (parts[k].present) fuzz_write(base + exts[k], parts[k].text);
}

#endif
