// velsubmit: runs one engine deck as a background job under PVM or through
// a batch queue, and watches and tidies it.
#include <gtk/gtk.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "velsubmit/submit_window.h"

using namespace velsubmit;

int main(int argc, char **argv)
{
    std::string path, err;
    int stop = find_conf(getenv("VEL_ROOT"), getenv("VELSUBMIT_CONF"), path, err);
    fputs(err.c_str(), stderr);
    if (stop) return 0;
    submit_state state;
    state.local_host = local_host_name();
    std::string out;
    err.clear();
    int rc = read_conf(path.c_str(), state.local_host, state.cfg, out, err);
    fputs(out.c_str(), stdout);
    fputs(err.c_str(), stderr);
    if (rc != 0) return -1;
    // The user's locale stays in force (unlike velmol's "C").
    setlocale(LC_ALL, "");
    gtk_init(&argc, &argv);
    if (argc < 2) {
        fputs("Usage: velsubmit <file_name.inp>\n\n", stderr);
        return 0;
    }
    state.deck = argv[1];
    submit_window *w = create_main_window(state);
    if (state.cfg.pvm_path.empty())
        submit_message(w, "Unable to execute PVM. \nUpdate the velsubmit.conf file.\n", true);
    gtk_main();
    return 0;
}
