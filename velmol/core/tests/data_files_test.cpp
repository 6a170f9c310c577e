// The shipped data of the builder (velmol/data): every building block,
// hybrid template and library fragment opens through the core's readers
// without a message and with every atom typed; the open valences of the
// blocks point where their hybrid says at the length the builder gives them;
// the fragments hold what the generator's RDKit read-back recorded.
#include <gtest/gtest.h>

#include "velmol/core/tests/core_test_util.h"

#include "velmol/core/autodetect.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/typing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

using namespace velmol;

using namespace coretest;

namespace {

const std::string DATA = std::string(VEL_TESTDATA_DIR) + "/../velmol/data";
const std::string BLOCKS = DATA + "/blocks";
const std::string FRAGMENTS = DATA + "/fragments";

// The builder's length of a bond to an open valence: config_elements.bond_len of "OO"
// (0.525) times the Angstrom-to-bohr factor, in bohr.
const double OO_LENGTH = 0.525 * 1.88972666351;

// A hybrid by its button name: the cosines of the angles between every pair
// of open valences, and the bond order codes of the valences.
struct hybrid {
    std::multiset<double> cosines;
    std::multiset<int> orders;
};

hybrid make(std::initializer_list<std::pair<double, int>> cos_counts, std::initializer_list<int> orders)
{
    hybrid h;
    for (auto &c : cos_counts)
        for (int k = 0; k < c.second; ++k) h.cosines.insert(c.first);
    h.orders.insert(orders.begin(), orders.end());
    return h;
}

// Ideal geometries: linear -1, trigonal -1/2, tetrahedral -1/3, right angles 0.
const std::map<std::string, hybrid> &hybrids()
{
    const double lin = -1.0, tri = -0.5, tet = -1.0 / 3.0;
    static const std::map<std::string, hybrid> h = {
        {"Atom", make({}, {})},
        {"Triple", make({}, {2})},
        {"LinearTriple", make({{lin, 1}}, {0, 2})},
        {"LinearDouble", make({{lin, 1}}, {1, 1})},
        {"Linear", make({{lin, 1}}, {0, 0})},
        {"Double", make({}, {1})},
        {"BentDouble", make({{tri, 1}}, {0, 1})},
        {"BentAromatic", make({{tri, 1}}, {4, 4})},
        {"TrigonalDouble", make({{tri, 3}}, {0, 0, 1})},
        {"TrigonalAromatic", make({{tri, 3}}, {0, 4, 4})},
        {"Trigonal", make({{tri, 3}}, {0, 0, 0})},
        {"TShaped", make({{lin, 1}, {0.0, 2}}, {0, 0, 0})},
        {"Single", make({}, {0})},
        {"Bent", make({{tet, 1}}, {0, 0})},
        {"PyramidalDouble", make({{tet, 3}}, {0, 0, 1})},
        {"Pyramidal", make({{tet, 3}}, {0, 0, 0})},
        {"TetrahedralDouble", make({{tet, 6}}, {0, 0, 0, 1})},
        {"Tetrahedral", make({{tet, 6}}, {0, 0, 0, 0})},
        {"TrigonalBipyramidal", make({{lin, 1}, {0.0, 6}, {tri, 3}}, {0, 0, 0, 0, 0})},
        {"SquarePlanar", make({{lin, 2}, {0.0, 4}}, {0, 0, 0, 0})},
        {"SquarePyramidal", make({{lin, 2}, {0.0, 8}}, {0, 0, 0, 0, 0})},
        {"Octahedral", make({{lin, 3}, {0.0, 12}}, {0, 0, 0, 0, 0, 0})},
    };
    return h;
}

std::vector<std::string> files_ending(const std::string &dir, const std::string &suffix)
{
    std::vector<std::string> out;
    for (const std::string &n : list_dir(dir))
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
}

// The hybrid names of the custom-blocks directory, by button number.
std::vector<std::string> hybrid_names()
{
    std::vector<std::string> names;
    for (const std::string &f : files_ending(BLOCKS + "/custom", ".vlm"))
        names.push_back(f.substr(f.rfind('-') + 1, f.rfind('.') - f.rfind('-') - 1));
    return names;
}

struct model_ptr {
    model *m;
    explicit model_ptr(model *p) : m(p) {}
    ~model_ptr() { destroy_model(m); }
};

// Checks a block or template: atom 0 of the element, typed in force field
// ff (0 Sybyl, 1 UFF; -1 both), the others open valences bonded to atom 0
// only, in the geometry of the named hybrid.
void check_block(const std::string &path, int element, int ff, const std::string &hybrid_name)
{
    SCOPED_TRACE(path);
    capture cap;
    model_read read = get_input(path.c_str(), {});
    model_ptr mp(read.release());
    model *m = mp.m;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(said(), "");
    EXPECT_EQ(read.sybyl_given, 1);
    EXPECT_EQ(read.uff_given, 1);
    EXPECT_EQ(read.bonds_given, m->nr_atoms > 1 ? 1 : 0);
    ASSERT_EQ(m->atom_type[0], element);
    if (ff != 1) { EXPECT_TRUE(m->sybyl_type[0] > 0 && m->sybyl_type[0] < 32) << m->sybyl_type[0]; }
    if (ff != 0) { EXPECT_TRUE(m->uff_type[0] > 0 && m->uff_type[0] < 128) << m->uff_type[0]; }
    ASSERT_EQ(m->nr_bonds, m->nr_atoms - 1);
    std::vector<std::array<double, 3>> dirs;
    std::multiset<int> orders;
    for (int k = 0; k < m->nr_bonds; ++k) {
        int a0 = m->bonds[k][0], a1 = m->bonds[k][1];
        int v = a0 == 0 ? a1 : a0;
        ASSERT_EQ(std::min(a0, a1), 0);
        EXPECT_EQ(m->atom_type[v], ELEM_OO);
        EXPECT_EQ(m->sybyl_type[v], SYBYL_UNKNOWN);
        EXPECT_EQ(m->uff_type[v], UFF_UNKNOWN);
        std::array<double, 3> d;
        for (int c = 0; c < 3; ++c) d[c] = m->atom_coords[v][c] - m->atom_coords[0][c];
        double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_NEAR(len, OO_LENGTH, 1e-6);
        for (double &c : d) c /= len;
        dirs.push_back(d);
        orders.insert(m->bonds[k][2]);
    }
    auto it = hybrids().find(hybrid_name);
    ASSERT_NE(it, hybrids().end()) << hybrid_name;
    EXPECT_EQ(orders, it->second.orders);
    std::vector<double> cosines, want(it->second.cosines.begin(), it->second.cosines.end());
    for (size_t i = 0; i < dirs.size(); ++i)
        for (size_t j = i + 1; j < dirs.size(); ++j)
            cosines.push_back(dirs[i][0] * dirs[j][0] + dirs[i][1] * dirs[j][1] + dirs[i][2] * dirs[j][2]);
    std::sort(cosines.begin(), cosines.end());
    ASSERT_EQ(cosines.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(cosines[k], want[k], 1e-8);
    // A block attaches by its first open valence: a single bond where the
    // hybrid has one.
    if (m->nr_bonds > 0 && orders.count(0)) {
        int first = -1;
        for (int k = 0; k < m->nr_bonds && first < 0; ++k)
            if (m->bonds[k][0] == 1 || m->bonds[k][1] == 1) first = m->bonds[k][2];
        EXPECT_EQ(first, 0);
    }
}

// Element index of a block name's "<Sy>" ("C_" carbon, "Cl" chlorine).
int element_of(const std::string &sy)
{
    char sym[3] = {sy[0], sy[1] == '_' ? ' ' : sy[1], 0};
    for (int e = 0; e < 109; ++e)
        if (std::strcmp(config_elements.config_name[e], sym) == 0) return e;
    return -1;
}

// An XPM picture of one character a pixel: its colours by key and its rows.
struct xpm_picture {
    int w = 0, h = 0;
    std::map<char, std::string> colours;
    std::vector<std::string> rows;
    bool opaque(int x, int y) const { return colours.at(rows[y][x]) != "None"; }
};

// The quoted strings of an XPM file: the size line, the colours, the rows.
// False when the file is no such picture or a row does not match the size
// or uses a key without a colour.
bool read_xpm(const std::string &path, xpm_picture *pic)
{
    std::string text = read_file(path);
    if (text.rfind("/* XPM */", 0) != 0) return false;
    std::vector<std::string> quoted;
    for (size_t pos = 0; (pos = text.find('"', pos)) != std::string::npos;) {
        size_t end = text.find('"', pos + 1);
        if (end == std::string::npos) return false;
        quoted.push_back(text.substr(pos + 1, end - pos - 1));
        pos = end + 1;
    }
    int n = 0, cpp = 0;
    if (quoted.empty() || std::sscanf(quoted[0].c_str(), "%d %d %d %d", &pic->w, &pic->h, &n, &cpp) != 4 ||
        cpp != 1 || (int)quoted.size() != 1 + n + pic->h)
        return false;
    for (int k = 1; k <= n; ++k) {
        const std::string &c = quoted[k];
        if (c.size() < 5 || c.compare(1, 3, " c ") != 0) return false;
        pic->colours[c[0]] = c.substr(4);
    }
    pic->rows.assign(quoted.begin() + 1 + n, quoted.end());
    for (const std::string &r : pic->rows) {
        if ((int)r.size() != pic->w) return false;
        for (char k : r)
            if (!pic->colours.count(k)) return false;
    }
    return true;
}

bool is_grey(const std::string &colour)
{
    return colour.size() == 7 && colour[0] == '#' && colour.compare(1, 2, colour, 3, 2) == 0 &&
           colour.compare(1, 2, colour, 5, 2) == 0;
}

// The farthest opaque pixel from the picture's centre, in pixels.
double reach(const xpm_picture &pic)
{
    double far = 0;
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x)
            if (pic.opaque(x, y))
                far = std::max(far, std::hypot(x + 0.5 - pic.w / 2.0, y + 0.5 - pic.h / 2.0));
    return far;
}

}  // namespace

TEST(DataFiles, TwentyTwoHybridTemplatesWithIcons)
{
    std::vector<std::string> names = hybrid_names();
    std::vector<std::string> known;
    for (const auto &h : hybrids()) known.push_back(h.first);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, known);  // each hybrid once, none else
    ASSERT_EQ(names.size(), 22u);
    EXPECT_EQ(names[17], "Tetrahedral");  // carbon's default
    EXPECT_EQ(names[15], "Pyramidal");    // nitrogen's default
    std::vector<std::string> files = files_ending(BLOCKS + "/custom", ".vlm");
    std::map<std::vector<std::string>, std::string> pictures;
    for (size_t n = 0; n < files.size(); ++n) {
        char prefix[4];
        std::snprintf(prefix, sizeof prefix, "%02d-", (int)n);
        EXPECT_EQ(files[n].rfind(prefix, 0), 0u) << files[n];
        std::string base = BLOCKS + "/custom/" + files[n].substr(0, files[n].rfind('.'));
        SCOPED_TRACE(base);
        check_block(base + ".vlm", 5, -1, names[n]);
        // The button's two faces: the same drawing, in colour when the
        // hybrid can be chosen and in greys when it cannot.
        xpm_picture on, off;
        ASSERT_TRUE(read_xpm(base + ".xpm", &on));
        ASSERT_TRUE(read_xpm(base + "_dis.xpm", &off));
        ASSERT_EQ(on.w, 32);
        ASSERT_EQ(on.h, 32);
        ASSERT_EQ(off.w, 32);
        ASSERT_EQ(off.h, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(on.opaque(x, y), off.opaque(x, y)) << x << " " << y;
        EXPECT_TRUE(on.opaque(15, 15) && on.opaque(16, 16)) << "the atom in the middle";
        bool coloured = false;
        for (const auto &c : on.colours) coloured = coloured || (c.second != "None" && !is_grey(c.second));
        EXPECT_TRUE(coloured);
        for (const auto &c : off.colours) EXPECT_TRUE(c.second == "None" || is_grey(c.second)) << c.second;
        // The lone atom is a disc; every other hybrid draws its valences
        // out toward the border.
        if (names[n] == "Atom") {
            EXPECT_LT(reach(on), 7.0);
        } else {
            EXPECT_GT(reach(on), 10.0);
        }
        auto seen = pictures.emplace(on.rows, names[n]);
        EXPECT_TRUE(seen.second) << "the same picture as " << seen.first->second;
    }
    xpm_picture fallback;
    ASSERT_TRUE(read_xpm(BLOCKS + "/custom/default.xpm", &fallback));
    EXPECT_EQ(fallback.w, 32);
    EXPECT_EQ(fallback.h, 32);
    EXPECT_TRUE(fallback.opaque(15, 15));
}

TEST(DataFiles, BasicBlocksOfBothForceFields)
{
    std::vector<std::string> names = hybrid_names();
    ASSERT_EQ(names.size(), 22u);
    for (int ff = 0; ff < 2; ++ff) {
        std::string dir = BLOCKS + (ff == 0 ? "/Sybyl5.2" : "/Universal");
        std::vector<std::string> files = files_ending(dir, ".vlm");
        EXPECT_EQ(files.size(), list_dir(dir).size()) << "only blocks in " << dir;
        std::set<int> elements;
        for (const std::string &f : files) {
            ASSERT_EQ(f.size(), 9u) << f;  // <Sy>-<NN>.vlm
            int e = element_of(f.substr(0, 2));
            int n = std::atoi(f.substr(3, 2).c_str());
            ASSERT_GE(e, 0) << f;
            ASSERT_TRUE(n >= 0 && n <= 21) << f;
            EXPECT_EQ(f[2], '-');
            // Only elements that Sybyl 5.2 knows (for UFF, check_block
            // finds the element's type in the file).
            if (ff == 0) { EXPECT_NE(config_elements.sybyl_types[e][0], SYBYL_UNKNOWN) << f; }
            check_block(dir + "/" + f, e, ff, names[n]);
            elements.insert(e);
        }
        EXPECT_TRUE(exists(dir + "/C_-17.vlm"));
        EXPECT_TRUE(exists(dir + "/N_-15.vlm"));
        // Every element that the force field types has at least one block.
        for (int e = 0; e < 103; ++e) {
            bool known = ff == 0 ? config_elements.sybyl_types[e][0] != SYBYL_UNKNOWN
                                 : config_elements.uff_types[e][0] != UFF_UNKNOWN;
            if (known) { EXPECT_TRUE(elements.count(e)) << ff << " " << config_elements.config_name[e]; }
        }
    }
}

TEST(DataFiles, FragmentLibraryOpensTypedAndAsRecorded)
{
    // The generator's table: file, SMILES, formula, bonds by kind.
    std::map<std::string, std::pair<std::string, std::string>> table;
    {
        std::istringstream in(read_file(std::string(VEL_TESTDATA_DIR) + "/fragments/library.tsv"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> f;
            size_t p = 0, t;
            while ((t = line.find('\t', p)) != std::string::npos) {
                f.push_back(line.substr(p, t - p));
                p = t + 1;
            }
            f.push_back(line.substr(p));
            ASSERT_EQ(f.size(), 4u) << line;
            table[f[0]] = {f[2], f[3]};
        }
    }
    ASSERT_GT(table.size(), 100u);
    size_t seen = 0;
    std::vector<std::string> categories = list_dir(FRAGMENTS);
    for (const char *c : {"RINGS", "FUNCTIONAL GROUPS", "AMINO ACIDS"})
        EXPECT_NE(std::find(categories.begin(), categories.end(), c), categories.end()) << c;
    for (const std::string &cat : categories) {
        std::vector<std::string> files = files_ending(FRAGMENTS + "/" + cat, ".vlf");
        EXPECT_LE(files.size(), 201u) << cat;
        for (const std::string &f : files) {
            std::string rel = cat + "/" + f, path = FRAGMENTS + "/" + rel;
            SCOPED_TRACE(rel);
            auto row = table.find(rel);
            ASSERT_NE(row, table.end());
            ++seen;
            capture cap;
            file_gave given;  // all of it, as the fragment palette asks
            given.bonds_given = given.sybyl_given = given.uff_given = 1;
            model_ptr mp(get_input(path.c_str(), {}).release());
            model *m = mp.m;
            ASSERT_NE(m, nullptr);
            int undetermined = 0, warning = 0;
            char report[1024] = "";
            model_autodetect_data(m, path.c_str(), &given, &undetermined, &warning, report, sizeof report);
            EXPECT_STREQ(report, "");
            EXPECT_EQ(said(), "");
            EXPECT_EQ(undetermined, 0);
            // Every atom typed, and as the core's typing types it now.
            std::vector<int> syb(m->nr_atoms), uff(m->nr_atoms);
            ASSERT_EQ(tamo_ffld_atom_type(m->atom_coords, m->nr_atoms, m->atom_type, nullptr, m->bonds,
                                          m->nr_bonds, 0, 1, syb.data()),
                      1);
            ASSERT_EQ(tamo_ffld_atom_type(m->atom_coords, m->nr_atoms, m->atom_type, nullptr, m->bonds,
                                          m->nr_bonds, 1, 1, uff.data()),
                      1);
            std::map<std::string, int> formula, kinds;
            for (int i = 0; i < m->nr_atoms; ++i) {
                EXPECT_TRUE(m->sybyl_type[i] > 0 && m->sybyl_type[i] < 32) << i;
                EXPECT_TRUE(m->uff_type[i] > 0) << i;
                EXPECT_EQ(m->sybyl_type[i], syb[i]) << i;
                EXPECT_EQ(m->uff_type[i], uff[i]) << i;
                std::string e = config_elements.config_name[m->atom_type[i]];
                if (e[1] == ' ') e.resize(1);
                formula[e]++;
            }
            for (int k = 0; k < m->nr_bonds; ++k) {
                std::string a = config_elements.config_name[m->atom_type[m->bonds[k][0]]];
                std::string c = config_elements.config_name[m->atom_type[m->bonds[k][1]]];
                if (a[1] == ' ') a.resize(1);
                if (c[1] == ' ') c.resize(1);
                if (c < a) std::swap(a, c);
                kinds[a + "-" + c + ":" + std::to_string(m->bonds[k][2])]++;
            }
            std::string fs, ks;
            for (auto &p : formula) fs += (fs.empty() ? "" : " ") + p.first + std::to_string(p.second);
            for (auto &p : kinds) ks += (ks.empty() ? "" : " ") + p.first + "*" + std::to_string(p.second);
            EXPECT_EQ(fs, row->second.first);
            EXPECT_EQ(ks, row->second.second);
            // An attach atom named by the file is a hydrogen on one single bond.
            int at = m->calc_data ? m->calc_data->attach_atom : -1;
            if (read_file(path).rfind("$attach", 0) == 0) {
                ASSERT_GE(at, 0);
                EXPECT_EQ(m->atom_type[at], 0);
                int nb = 0;
                for (int k = 0; k < m->nr_bonds; ++k)
                    if (m->bonds[k][0] == at || m->bonds[k][1] == at) {
                        ++nb;
                        EXPECT_EQ(m->bonds[k][2], 0);
                    }
                EXPECT_EQ(nb, 1);
            }
        }
    }
    EXPECT_EQ(seen, table.size());
}

TEST(DataFiles, SplashAndWindowIcon)
{
    xpm_picture splash;
    EXPECT_TRUE(read_xpm(BLOCKS + "/splash.xpm", &splash));
    EXPECT_GT(splash.w, 100);
    EXPECT_GT(splash.h, 100);
    // An ICO directory: reserved 0, type 1 (icon), one 32x32 image.
    std::string ico = read_file(DATA + "/vel.ico");
    ASSERT_GE(ico.size(), 22u);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(ico.data());
    EXPECT_EQ(p[0] | p[1] << 8, 0);
    EXPECT_EQ(p[2] | p[3] << 8, 1);
    EXPECT_EQ(p[4] | p[5] << 8, 1);
    EXPECT_EQ(p[6], 32);
    EXPECT_EQ(p[7], 32);
    unsigned size = p[14] | p[15] << 8 | p[16] << 16 | (unsigned)p[17] << 24;
    unsigned offset = p[18] | p[19] << 8 | p[20] << 16 | (unsigned)p[21] << 24;
    EXPECT_EQ(offset + size, ico.size());
}
