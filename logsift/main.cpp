// logsift <job>.out: writes the job's results stream on standard output.
#include "logsift/logsift.h"

using namespace logsift;

int main(int argc, char **argv)
{
    return logsift_run(argc, argv, stdout, stderr);
}
