// A test may start what it waits for itself.
void run(const char *command)
{
    int rfd = -1, wfd = -1;
    wait_ext_app(launch_ext_app(command, &rfd, &wfd));
}
