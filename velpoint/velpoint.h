// velpoint: the program's entry, so that its main is a few lines over the library.
#ifndef VELPOINT_VELPOINT_H
#define VELPOINT_VELPOINT_H

// Runs velpoint with its command line (job name, options and commands), then
// the command lines read from standard input; gives the exit status.
int velpoint_main(int argc, char **argv);

#endif
