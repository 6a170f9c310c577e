#include <r.h>
