// logsift <job>.out: writes the job's results stream on standard output.
#include "logsift/logsift.h"

int main(int argc, char **argv) { return logsift_run(argc, argv, stdout, stderr); }
