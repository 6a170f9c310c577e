// A companion read through a stream, and a command's output through popen.
#include <cstdio>
#include <fstream>
#include <string>

std::string first_line(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

int run(const char *cmd)
{
    FILE *p = ::popen(cmd, "r");
    return p ? pclose(p) : -1;
}
