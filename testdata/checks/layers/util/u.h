// the utilities must not see widgets
#include <gtk/gtk.h>
