// Drives velsubmit's node actions from the command line, for tests that run
// them as another user:  velsubmit_nodectl <conf> <deck> <action>...
// with actions check:N, toggle:N, repair:N, reset, state:N, tidy, launch:N
// (N processes shown; ask:N the same unconfirmed), listed:N (node N counts
// as checked, as after a Check in an earlier run) and watch (the finish
// watch, ticking every 4 s until it ends; prints "watch ended"). Every node
// display prints "show N pvm job", every action "result status text".
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "velsubmit/node_control.h"

using namespace velsubmit;

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: velsubmit_nodectl <conf> <deck> <action>...\n");
        return 2;
    }
    submit_state s;
    s.local_host = local_host_name();
    // a safety limit only: on a loaded machine a console adding a host
    // through ssh may take longer than the window's limit
    s.timeout_ms = 120000;
    std::string out, err;
    if (read_conf(argv[1], s.local_host, s.cfg, out, err) != 0) {
        fputs(err.c_str(), stderr);
        return 1;
    }
    fputs(out.c_str(), stdout);
    s.deck = argv[2];
    s.show = [](int node, int p, int j, const std::string &) { printf("show %d %d %d\n", node, p, j); };
    for (int i = 3; i < argc; i++) {
        std::string a = argv[i];
        size_t colon = a.find(':');
        std::string verb = a.substr(0, colon);
        int node = colon == std::string::npos ? 0 : std::stoi(a.substr(colon + 1));
        act_result r;
        if (verb == "check")
            r.status = check_node(s, node, &r.text) ? ACT_DONE : ACT_FAILED;
        else if (verb == "listed")
            s.valid_nodes.push_back(node);
        else if (verb == "toggle")
            r = toggle_pvm(s, node, true);
        else if (verb == "repair")
            r = kill_pvm(s, node, true);
        else if (verb == "reset")
            r = reset_pvm(s, true);
        else if (verb == "state")
            r.text = refresh_node(s, node);
        else if (verb == "tidy")
            r = tidy_job(s, true);
        else if (verb == "launch")
            r = launch_job(s, node, true);
        else if (verb == "ask")
            r = launch_job(s, node, false);
        else if (verb == "watch") {
            while (finish_watch_tick(s)) sleep(4);
            printf("watch ended\n");
        } else {
            fprintf(stderr, "unknown action %s\n", a.c_str());
            return 2;
        }
        printf("result %s %d %s\n", a.c_str(), r.status, r.text.c_str());
        fflush(stdout);
    }
    return 0;
}
