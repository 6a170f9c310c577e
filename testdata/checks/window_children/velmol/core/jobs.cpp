// Library code hands the launcher's table the child it reads to the end.
int run(const char *command)
{
    int rfd = -1, wfd = -1;
    return launch_ext_app_to(command, 1, 2, &wfd) + rfd;
}
