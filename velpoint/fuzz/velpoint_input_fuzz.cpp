// Fuzz harness: velpoint's command language. The input is standard input
// (the command lines the viewer sends); every line goes through the option
// and command readers as the program's loop takes it, and the orbital lists
// of the commands through the orbital selection of a small molecule.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/fuzz/fuzz_files.h"
#include "velpoint/frame.h"
#include "velpoint/input.h"
#include "velpoint/moldata.h"

using namespace velpoint;

namespace {

// Six orbitals of every kind, three alpha and two beta electrons.
struct small_molecule {
    double values[6] = {2, 2, 1.5, 0.5, 0, 0};
    moset sets[5];
    capability cap{1, 1, 1, 1, 1, 1, 1};
    moldata mol;
    small_molecule()
    {
        std::memset(&mol, 0, sizeof mol);
        for (moset &s : sets) {
            std::memset(&s, 0, sizeof s);
            s.nmo = 6;
            s.status = 1;
        }
        sets[4].values = values;
        mol.nalpha = 3;
        mol.nbeta = 2;
        mol.mos = &sets[0];
        mol.mob = &sets[1];
        mol.los = &sets[2];
        mol.lob = &sets[3];
        mol.nos = &sets[4];
        mol.capability = &cap;
    }
};

void run_commands(options &opts)
{
    static small_molecule small;
    char *line = nullptr;
    size_t line_size = 0;
    char **words = nullptr;
    int nwords = 0;
    // As the program's loop: a failure ends the stream.
    for (int lines = 0; lines < 10000; ++lines) {
        int n = read_command_line(&line, &line_size, &words, &nwords);
        if (vp_failed()) break;
        parse_options(opts, n, words);
        exeq *list = make_exeq_list(n, words);
        bool end = false;
        for (exeq *e = list; e; e = e->next) {
            if (!std::strcmp(e->name, "-end")) end = true;
            static const int types[] = {1, -1, 2, -2, 0};
            for (int t : types)
                for (const char *arg : {e->arg1, e->arg2, e->arg3}) {
                    small.mol.closed = t == 2;
                    std::free(select_mos(&small.mol, arg, t, t < 0));
                }
        }
        free_exeq_list(list);
        if (end || vp_failed()) break;
    }
    std::free(line);
    std::free(words);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clear_dir();
    std::string in = fuzz_dir() + "/commands";
    fuzz_write(in, std::string((const char *)data, size));
    if (!std::freopen(in.c_str(), "r", stdin)) std::abort();
    options opts;
    vp_clear_failure();
    run_commands(opts);
    return 0;
}
