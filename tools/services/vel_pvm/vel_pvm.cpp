// Stand-in for the suite's parallel engine, for velsubmit's tests:
//   vel_pvm.x -np <n> <job>
// run in the job's directory. It reads <job>.inp, spawns n - 1 worker tasks
// of itself through PVM (so they run on the hosts of the virtual machine),
// each of which keeps a scratch file <VEL_SCR>/<job>.<task id> while it
// "computes" for 3 s (a run without workers waits VEL_PVM_SECONDS, default
// 3). The master keeps <VEL_SCR>/<job>.master. When all have
// answered it writes <job>.out: the deck's geometry as the engine prints its
// input geometry (the block logsift reads), ending with the engine's
// termination line "Termination on <date>"; then <job>.log and a few job
// files the tidy list names. The stand-in has no quantum chemistry, so the
// output holds no energy or property. The deck is in either style quickdeck
// writes (job_deck.h), as the serial stand-in reads them:
// a deck without atoms, or one whose calculation moves the atoms (an
// optimisation, reaction path, scan or dynamics), ends the run at once with
// the engine's error line "** Error no. 1" in <job>.out and status 1. While a file
// <job>.hold exists in the job's directory the master and its workers keep
// running before they end (at most 600 s), so a test sees the job running
// on every host for as long as it needs on however loaded a machine. A
// worker that ends without answering, or whose host leaves the virtual
// machine (PVM tells of both), ends the run as an engine's would: the
// engine's error line in <job>.out and on standard output, the other
// workers stopped, exit status 1. The executable must be named
// vel_pvm.x: velsubmit finds running engines by that process name.
#include <pvm3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "quickdeck/geom_readers.h"
#include "tools/services/vel_pvm/job_deck.h"

namespace {

const int kDoneTag = 7;
const int kLostTag = 8;  // PVM's notices of a worker or its host gone

std::string scratch_dir()
{
    const char *d = getenv("VEL_SCR");
    return d && *d ? d : "/tmp";
}

int seconds()
{
    const char *s = getenv("VEL_PVM_SECONDS");
    return s ? atoi(s) : 3;
}

bool write_text(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return false;
    bool ok = fputs(text.c_str(), f) >= 0;
    return fclose(f) == 0 && ok;
}

// The deck's atoms; the reason in why when there are none.
bool deck_atoms(const std::string &deck, std::vector<vel_pvm::deck_atom> &atoms, std::string &why)
{
    std::string text;
    if (quickdeck::read_input_file(deck.c_str(), text) != 0) {
        why = "cannot read " + deck;
        return false;
    }
    return vel_pvm::read_deck_atoms(deck, text, atoms, why);
}

std::string geometry_block(const std::vector<vel_pvm::deck_atom> &atoms)
{
    std::string s =
        " Input geometry\n Coordinates (Angstroms)\n     ATOM                X           Y           Z\n";
    char row[160];
    for (size_t i = 0; i < atoms.size(); i++) {
        std::string sym = atoms[i].symbol;
        for (char &c : sym) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        snprintf(row, sizeof row, " %4d   %-4s %14.9f %14.9f %14.9f\n", static_cast<int>(i + 1), sym.c_str(),
                 atoms[i].x, atoms[i].y, atoms[i].z);
        s += row;
    }
    snprintf(row, sizeof row, " Point Group: c1    Number of degrees of freedom:   %d\n",
             3 * static_cast<int>(atoms.size()));
    return s + row;
}

std::string termination_line()
{
    char when[64];
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    strftime(when, sizeof when, "%a %b %d %H:%M:%S %Y", &t);
    return std::string("Termination on ") + when + "\n";
}

// Keeps running while the hold file exists (at most 600 s).
void wait_hold(const std::string &hold)
{
    for (int i = 0; i < 6000 && access(hold.c_str(), F_OK) == 0; i++) usleep(100000);
}

// Tasks start with the daemon's environment and directory, not the
// master's: the master hands them its scratch directory and the hold
// file's absolute name.
int worker(const char *job, const char *scr, const char *hold)
{
    int parent = pvm_parent();
    std::string scratch = std::string(scr) + "/" + job + "." + std::to_string(pvm_mytid());
    write_text(scratch, "scratch\n");
    sleep(3);
    wait_hold(hold);
    pvm_initsend(PvmDataDefault);
    int me = pvm_mytid();
    pvm_pkint(&me, 1, 1);
    pvm_send(parent, kDoneTag);
    pvm_exit();
    return 0;
}

// Waits for every worker's answer. PVM's notices of a worker's exit or of
// its host's deletion (a host that died is deleted once its daemon stops
// answering) end the wait: the text says which task was lost, the others
// are stopped. Empty when all answered.
std::string task_name(int tid)
{
    char id[32];
    snprintf(id, sizeof id, "t%x", tid);
    return id;
}

void drop(std::vector<int> &pending, int tid)
{
    for (size_t i = 0; i < pending.size(); i++)
        if (pending[i] == tid) {
            pending.erase(pending.begin() + static_cast<long>(i));
            return;
        }
}

// The name of the host whose daemon is dtid, taken while it is still in the
// virtual machine.
std::string host_name(int dtid)
{
    int nhost = 0, narch = 0;
    pvmhostinfo *hosts = nullptr;
    if (pvm_config(&nhost, &narch, &hosts) < 0) return "?";
    for (int i = 0; i < nhost; i++)
        if (hosts[i].hi_tid == dtid) return hosts[i].hi_name;
    return "?";
}

std::string wait_workers(const std::vector<int> &tids, int started)
{
    std::vector<int> pending(tids.begin(), tids.begin() + started);
    const std::vector<int> workers = pending;
    std::vector<std::string> where;
    for (int t : workers) where.push_back(host_name(pvm_tidtohost(t)));
    auto on_host = [&](int t) {
        for (size_t i = 0; i < workers.size(); i++)
            if (workers[i] == t) return where[i];
        return std::string("?");
    };
    std::vector<int> hosts;
    for (int t : pending) {
        int host = pvm_tidtohost(t);
        bool known = false;
        for (int h : hosts) known = known || h == host;
        if (!known) hosts.push_back(host);
    }
    if (!pending.empty()) pvm_notify(PvmTaskExit, kLostTag, static_cast<int>(pending.size()), pending.data());
    if (!hosts.empty()) pvm_notify(PvmHostDelete, kLostTag, static_cast<int>(hosts.size()), hosts.data());
    std::string lost;
    while (!pending.empty() && lost.empty()) {
        int buf = pvm_recv(-1, -1);
        if (buf < 0) {
            lost = "the virtual machine does not answer";
            break;
        }
        int bytes = 0, tag = 0, from = 0, who = 0;
        pvm_bufinfo(buf, &bytes, &tag, &from);
        pvm_upkint(&who, 1, 1);
        if (tag == kDoneTag) {
            drop(pending, who);
            continue;
        }
        if (tag != kLostTag) continue;
        int answered = 0;
        for (int t : pending) {
            if (t == who) {
                // its answer may still be on its way behind the notice
                struct timeval late = {10, 0};
                if (pvm_trecv(t, kDoneTag, &late) > 0)
                    answered = t;
                else
                    lost = "task " + task_name(t) + " on " + on_host(t) + " ended without its result";
            } else if (pvm_tidtohost(t) == who) {
                lost = on_host(t) + " left the virtual machine with task " + task_name(t);
            }
            if (!lost.empty() || answered) break;
        }
        if (answered) drop(pending, answered);
    }
    if (!lost.empty())
        for (int t : pending) pvm_kill(t);
    return lost;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--worker") == 0) return worker(argv[2], argv[3], argv[4]);
    if (argc != 4 || strcmp(argv[1], "-np") != 0) {
        printf("usage: vel_pvm.x -np <processes> <job>\n");
        return 1;
    }
    int np = atoi(argv[2]);
    const char *job = argv[3];
    std::string deck = std::string(job) + ".inp";
    if (access(deck.c_str(), R_OK) != 0) {
        printf("vel_pvm.x: cannot read %s\n", deck.c_str());
        return 1;
    }
    if (np < 1) np = 1;
    std::vector<vel_pvm::deck_atom> atoms;
    std::string why;
    if (!deck_atoms(deck, atoms, why)) {
        write_text(std::string(job) + ".out",
                   std::string("VEL parallel run of ") + job + "\n** Error no. 1: " + why + "\n");
        printf("vel_pvm.x: %s\n", why.c_str());
        return 1;
    }
    if (pvm_mytid() < 0) {
        printf("vel_pvm.x: PVM is not running\n");
        return 1;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::string scratch = scratch_dir() + "/" + job + ".master";
    write_text(scratch, "scratch\n");

    int workers = np - 1;
    std::vector<int> tids(workers > 0 ? workers : 1);
    std::string scr = scratch_dir();
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    std::string hold = std::string(cwd) + "/" + job + ".hold";
    char *wargv[] = {const_cast<char *>("--worker"), const_cast<char *>(job), const_cast<char *>(scr.c_str()),
                     const_cast<char *>(hold.c_str()), nullptr};
    int started = workers > 0
                      ? pvm_spawn(self, wargv, PvmTaskDefault, const_cast<char *>(""), workers, tids.data())
                      : 0;
    if (started < workers) printf("vel_pvm.x: started %d of %d tasks\n", started, workers);
    std::string lost = wait_workers(tids, started);
    if (!lost.empty()) {
        std::string line = "** Error no. 2: " + lost + "\n";
        write_text(std::string(job) + ".out", std::string("VEL parallel run of ") + job + "\n" + line);
        printf("vel_pvm.x: %s", line.c_str());
        pvm_exit();
        return 1;
    }
    if (workers == 0) sleep(static_cast<unsigned>(seconds()));
    wait_hold(hold);

    std::string out =
        std::string("VEL parallel run of ") + job + " on " + std::to_string(started + 1) + " processes\n\n" +
        geometry_block(atoms) +
        "\n The stand-in computes no energies, orbitals or properties: this output holds the deck's "
        "geometry only.\n" +
        termination_line();
    write_text(std::string(job) + ".out", out);
    write_text(std::string(job) + ".log", "log\n");
    for (const char *ext : {"control", "coord", "mos"}) write_text(std::string(job) + "." + ext, "x\n");
    pvm_exit();
    printf("vel_pvm.x: %s done\n", job);
    return 0;
}
