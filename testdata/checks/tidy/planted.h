// A header with a finding of its own, seen through the file that includes it.
#ifndef PLANTED_H
#define PLANTED_H

#define TWICE(x) x * 2

#endif
