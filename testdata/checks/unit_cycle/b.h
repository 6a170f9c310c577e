// b needs c
#include "c.h"
