// velpoint: the program's entry, so that its main is a few lines over the library.
#ifndef VELPOINT_VELPOINT_H
#define VELPOINT_VELPOINT_H

namespace velpoint {

// Runs velpoint with its command line (job name, options and commands), then
// the command lines read from standard input; gives the exit status.
int velpoint_main(int argc, char **argv);

}  // namespace velpoint

#endif
