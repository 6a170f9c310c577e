// The one list of element symbols of the suite and the lookups on it.
// Per-element data (radii, masses, colours, valences) stays with the program
// that uses it, indexed by atomic number: a drawing radius and a bonding
// radius are different numbers, the symbols are not.
#ifndef UTIL_ELEMENTS_H
#define UTIL_ELEMENTS_H

enum { ELEMENT_MAX = 109 };  // H (1) to Mt (109)

// Symbol of atomic number z with its usual capitals ("H", "He"), or in lower
// case ("h", "he"); "" outside 1 to 109.
const char *element_symbol_of(int z);
const char *element_symbol_lower(int z);

// Atomic number of a symbol of one or two letters, compared without regard
// to case; 0 for anything else.
int element_of_symbol(const char *symbol);

// The engine's reading of an atom name: the name less its digits, its first
// two characters of which the second counts only when it is a letter, as a
// symbol of 1 to 104, or 105 for "db" and the engine's older "ha"; 0 for no
// element. So c12 is 6 and cl1 is 17.
int engine_atomic_number(const char *name);

#endif
