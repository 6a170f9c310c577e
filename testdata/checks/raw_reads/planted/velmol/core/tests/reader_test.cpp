// Tests may open what they like: not reported.
#include <cstdio>

void t()
{
    std::fclose(std::fopen("x", "r"));
}
