// The viewer's own file: a plain start with its output sent to files.
void help(const char *command)
{
    int wfd = -1;
    launch_ext_app_to(command, 1, 2, &wfd);
}
