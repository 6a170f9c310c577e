// What the builder and the viewer find through the configuration velmol
// would read at start-up here (home, VELMOL_CONF, the installed default):
// the hybrid buttons' templates and icons, the element blocks a carbon
// offers and its default segment, the fragment library's pages with a
// fragment of each, and the molecule of every file named on the command
// line, read through the configured converters. One line per finding, for
// the installed-suite check to compare.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "velmol/builder/builder_rules.h"
#include "velmol/builder/palettes.h"
#include "velmol/core/config.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"
#include "util/elements.h"

using namespace velmol;

namespace {

const double BOHR_PER_ANGSTROM = 1.88972666351;

void print_molecule(const model *m)
{
    std::printf("atoms %d\n", m ? m->nr_atoms : 0);
    for (int i = 0; m && i < m->nr_atoms; ++i)
        std::printf("atom %s %.4f %.4f %.4f\n", element_symbol_of(m->atom_type[i] + 1),
                    m->atom_coords[i][0] / BOHR_PER_ANGSTROM, m->atom_coords[i][1] / BOHR_PER_ANGSTROM,
                    m->atom_coords[i][2] / BOHR_PER_ANGSTROM);
}

}  // namespace

int main(int argc, char **argv)
{
    std::string path;
    if (get_conf_name(&path) != 0) return 1;
    configuration &conf = program_config();
    if (read_conf_file(path.c_str(), conf) != 0) return 1;
    std::printf("conf %s\n", path.c_str());
    for (const converter_entry &e : conf.converters)
        std::printf("converter %s %s\n", e.ext.c_str(), e.converter.c_str());
    // the programs and files the windows start or read, as shell words
    const struct {
        const char *key, *value;
    } paths[] = {{"symmetrizer", conf.symmetrizer_path.c_str()},
                 {"superimposer", conf.superimposer_path.c_str()},
                 {"optimizer_sybyl", conf.optimizer_sybyl_path.c_str()},
                 {"optimizer_uff", conf.optimizer_uff_path.c_str()},
                 {"velpoint", conf.velpoint_path.c_str()},
                 {"quickdeck", conf.quickdeck_path.c_str()},
                 {"velsubmit", conf.velsubmit_path.c_str()},
                 {"velserial", conf.velserial_path.c_str()},
                 {"viewer", conf.viewer_path.c_str()},
                 {"builder", conf.builder_path.c_str()},
                 {"help_viewer", conf.help_viewer_path.c_str()},
                 {"help", conf.help_path.c_str()},
                 {"icon", conf.icon_path.c_str()}};
    for (const auto &p : paths) std::printf("path %s %s\n", p.key, p.value);

    std::vector<std::string> templates = hybrid_templates(conf.custom_blocks_path.c_str());
    int icons = 0;
    for (const std::string &t : templates)
        for (int off = 0; off < 2; ++off)
            icons += access((std::string(conf.custom_blocks_path.c_str()) + "/" + block_icon(t, off)).c_str(),
                            R_OK) == 0;
    std::printf("templates %zu icons %d\n", templates.size(), icons);

    const int carbon = 5;
    for (int ff = 0; ff < 2; ++ff) {
        int offered = 0;
        for (int h = 0; h < PALETTE_HYBRIDS; ++h)
            offered += hybrid_offered(conf.basic_blocks_path.c_str(), ff, carbon, h, 0);
        std::printf("carbon ff %d offered %d\n", ff, offered);
    }
    int h = palette_hybrid(conf.basic_blocks_path.c_str(), 1, carbon, 0);
    std::string tmpl = h < (int)templates.size()
                           ? std::string(conf.custom_blocks_path.c_str()) + "/" + templates[(size_t)h]
                           : "";
    model *seg =
        load_hybrid_segment(conf.basic_blocks_path.c_str(), tmpl, 1, carbon, h, 0, 0, conf.converters);
    std::printf("carbon hybrid %d segment atoms %d\n", h, seg ? seg->nr_atoms : 0);
    if (seg) destroy_model(seg);

    std::vector<std::string> pages = fragment_pages(conf.fragmentlib_path.c_str());
    std::printf("pages %zu\n", pages.size());
    for (const std::string &page : pages) {
        std::string dir =
            fragment_dir(conf.fragmentlib_path.c_str(), conf.user_fragmentlib_path.c_str(), page);
        std::vector<std::string> rows = fragment_rows(dir);
        int atoms = 0;
        if (!rows.empty()) {
            fragment_read f = load_fragment(dir + "/" + rows[0] + ".vlf", conf.converters);
            atoms = f ? f->nr_atoms : 0;
        }
        // tabs: page names hold blanks
        std::printf("page\t%s\t%zu\t%s\t%d\n", page.c_str(), rows.size(),
                    rows.empty() ? "-" : rows[0].c_str(), atoms);
    }

    for (int i = 1; i < argc; ++i) {
        model *m = get_input(argv[i], conf.converters).release();
        std::printf("file %s\n", argv[i]);
        print_molecule(m);
        if (m) destroy_model(m);
    }
    return 0;
}
