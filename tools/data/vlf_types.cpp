// Types the atoms of a fragment file with the molecule core's own typing, for
// the fragment library generator (tools/data/make_fragments.py):
//
//     vlf_types FILE.vlf
//
// prints one line per atom, "<Sybyl 5.2 name> <UFF name>", the names being
// the first words of the core's type tables ("-" for an atom left untyped),
// then "status <sybyl> <uff>" with the typing's results (1 all typed). A file
// that cannot be read gives "error" and status 1.
#include "velmol/core/records.h"
#include "velmol/core/build_files.h"
#include "velmol/core/typing.h"

#include <cstdio>
#include <string>

using namespace velmol;

namespace {

std::string first_word(const char *s)
{
    std::string w;
    while (*s == ' ') ++s;
    while (*s && *s != ' ') w += *s++;
    return w;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vlf_types FILE.vlf\n");
        return 2;
    }
    velmol::model *m = velmol::read_vlf_input_file(argv[1]);
    if (!m || m->nr_atoms <= 0) {
        std::printf("error\n");
        if (m) velmol::destroy_model(m);
        return 1;
    }
    int syb = velmol::autodetect_ff_symbols(m, 0);
    int uff = velmol::autodetect_ff_symbols(m, 1);
    for (int i = 0; i < m->nr_atoms; ++i) {
        int s = m->sybyl_type[i], u = m->uff_type[i];
        std::string sn = (s > 0 && s < 32) ? first_word(velmol::sybyl_config_name[s]) : "-";
        std::string un = (u > 0 && u < 128) ? first_word(velmol::uff_config_name[u]) : "-";
        std::printf("%s %s\n", sn.c_str(), un.c_str());
    }
    std::printf("status %d %d\n", syb, uff);
    velmol::destroy_model(m);
    return 0;
}
