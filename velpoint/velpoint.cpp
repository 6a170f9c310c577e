#include <cstdio>
int velpoint_main(int argc, char **) {
  if (argc < 2) std::printf("Usage: velpoint jobname\n");
  return 0;
}
