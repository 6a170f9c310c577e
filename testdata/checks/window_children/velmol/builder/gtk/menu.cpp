// A window file with one plain start (found), one reaped start and a
// mention in a comment and a string (neither found).
#include "velmol/core/glib/child_run.h"
#include "velmol/core/launcher.h"

void start_editor(const char *command)
{
    int rfd = -1, wfd = -1;
    launch_ext_app(command, &rfd, &wfd);
}

void start_viewer(const char *command)
{
    int rfd = -1, wfd = -1;
    // not launch_ext_app(command, ...): nobody waits for the viewer
    launch_ext_app_reaped(command, &rfd, &wfd);
    puts("launch_ext_app(");
}
