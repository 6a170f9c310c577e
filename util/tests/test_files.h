// Whole-file reads and writes for the tests of every area.
#ifndef UTIL_TESTS_TEST_FILES_H
#define UTIL_TESTS_TEST_FILES_H

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vel_test {

// Writes text to path as it stands (binary), replacing what was there.
inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// What a /bin/sh command prints on standard output, read to its end;
// empty when it cannot start.
inline std::string command_output(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    pclose(p);
    return out;
}

}  // namespace vel_test

#endif
