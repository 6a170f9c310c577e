// Rules of the builder's side-frame palettes that need no display.
#include "velmol/builder/palettes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "velmol/core/autodetect.h"
#include "velmol/core/build_files.h"
#include "velmol/builder/builder_rules.h"
#include "velmol/builder/clipboard.h"
#include "util/indexes.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/topology.h"
#include "velmol/core/typing.h"

namespace velmol {

namespace {

// Rows are found by position: row e holds atomic number e + 1, so a row inserted, dropped or moved
// shifts the data of the elements behind it. The numbers and weights are texts because they are
// only pasted into labels, which also lets the bracketed weights from "[261]" on stand beside the
// decimal ones.
const element_record table[PALETTE_RECORDS] = {
    {"Hydrogen", "H", "1", "1.00794"},
    {"Helium", "He", "2", "4.002602"},
    {"Lithium", "Li", "3", "6.941"},
    {"Beryllium", "Be", "4", "9.012182"},
    {"Boron", "B", "5", "10.811"},
    {"Carbon", "C", "6", "12.011"},
    {"Nitrogen", "N", "7", "14.00674"},
    {"Oxygen", "O", "8", "15.9994"},
    {"Fluorine", "F", "9", "18.9984032"},
    {"Neon", "Ne", "10", "20.1797"},
    {"Sodium", "Na", "11", "22.989768"},
    {"Magnesium", "Mg", "12", "24.305"},
    {"Aluminum", "Al", "13", "26.981539"},
    {"Silicon", "Si", "14", "28.0855"},
    {"Phosphorus", "P", "15", "30.973762"},
    {"Sulfur", "S", "16", "32.066"},
    {"Chlorine", "Cl", "17", "35.4527"},
    {"Argon", "Ar", "18", "39.948"},
    {"Potassium", "K", "19", "39.0983"},
    {"Calcium", "Ca", "20", "40.078"},
    {"Scandium", "Sc", "21", "44.95591"},
    {"Titanium", "Ti", "22", "47.88"},
    {"Vanadium", "V", "23", "50.9415"},
    {"Chromium", "Cr", "24", "51.9961"},
    {"Manganese", "Mn", "25", "54.93805"},
    {"Iron", "Fe", "26", "55.847"},
    {"Cobalt", "Co", "27", "58.9332"},
    {"Nickel", "Ni", "28", "58.6934"},
    {"Copper", "Cu", "29", "63.546"},
    {"Zinc", "Zn", "30", "65.39"},
    {"Gallium", "Ga", "31", "69.723"},
    {"Germanium", "Ge", "32", "72.61"},
    {"Arsenic", "As", "33", "74.92159"},
    {"Selenium", "Se", "34", "78.96"},
    {"Bromine", "Br", "35", "79.904"},
    {"Krypton", "Kr", "36", "83.8"},
    {"Rubidium", "Rb", "37", "85.4678"},
    {"Strontium", "Sr", "38", "87.62"},
    {"Yttrium", "Y", "39", "88.90585"},
    {"Zirconium", "Zr", "40", "91.224"},
    {"Niobium", "Nb", "41", "92.90638"},
    {"Molybdenum", "Mo", "42", "95.94"},
    {"Technetium", "Tc", "43", "98.9063"},
    {"Ruthenium", "Ru", "44", "101.07"},
    {"Rhodium", "Rh", "45", "102.9055"},
    {"Palladium", "Pd", "46", "106.42"},
    {"Silver", "Ag", "47", "107.8682"},
    {"Cadmium", "Cd", "48", "112.411"},
    {"Indium", "In", "49", "114.82"},
    {"Tin", "Sn", "50", "118.71"},
    {"Antimony", "Sb", "51", "121.757"},
    {"Tellurium", "Te", "52", "127.6"},
    {"Iodine", "I", "53", "126.90447"},
    {"Xenon", "Xe", "54", "131.29"},
    {"Cesium", "Cs", "55", "132.90543"},
    {"Barium", "Ba", "56", "137.327"},
    {"Lanthanum", "La", "57", "138.9055"},
    {"Cerium", "Ce", "58", "140.115"},
    {"Praseodymium", "Pr", "59", "140.90765"},
    {"Neodymium", "Nd", "60", "144.24"},
    {"Promethium", "Pm", "61", "146.9151"},
    {"Samarium", "Sm", "62", "150.36"},
    {"Europium", "Eu", "63", "151.965"},
    {"Gadolinium", "Gd", "64", "157.25"},
    {"Terbium", "Tb", "65", "158.92534"},
    {"Dysprosium", "Dy", "66", "162.5"},
    {"Holmium", "Ho", "67", "164.93032"},
    {"Erbium", "Er", "68", "167.26"},
    {"Thulium", "Tm", "69", "168.93421"},
    {"Ytterbium", "Yb", "70", "173.04"},
    {"Lutetium", "Lu", "71", "174.967"},
    {"Hafnium", "Hf", "72", "178.49"},
    {"Tantalum", "Ta", "73", "180.9479"},
    {"Tungsten", "W", "74", "183.85"},
    {"Rhenium", "Re", "75", "186.207"},
    {"Osmium", "Os", "76", "190.2"},
    {"Iridium", "Ir", "77", "192.22"},
    {"Platinum", "Pt", "78", "195.08"},
    {"Gold", "Au", "79", "196.96654"},
    {"Mercury", "Hg", "80", "200.59"},
    {"Thallium", "Tl", "81", "204.3833"},
    {"Lead", "Pb", "82", "207.2"},
    {"Bismuth", "Bi", "83", "208.98037"},
    {"Polonium", "Po", "84", "208.9824"},
    {"Astatine", "At", "85", "209.9871"},
    {"Radon", "Rn", "86", "222.0176"},
    {"Francium", "Fr", "87", "223.0197"},
    {"Radium", "Ra", "88", "226.0254"},
    {"Actinium", "Ac", "89", "227.0278"},
    {"Thorium", "Th", "90", "232.0381"},
    {"Protactinium", "Pa", "91", "231.0359"},
    {"Uranium", "U", "92", "238.0289"},
    {"Neptunium", "Np", "93", "237.0482"},
    {"Plutonium", "Pu", "94", "244.0642"},
    {"Americium", "Am", "95", "243.0614"},
    {"Curium", "Cm", "96", "247.0703"},
    {"Berkelium", "Bk", "97", "247.0703"},
    {"Californium", "Cf", "98", "251.0796"},
    {"Einsteinium", "Es", "99", "252.0829"},
    {"Fermium", "Fm", "100", "257.0951"},
    {"Mendelevium", "Md", "101", "258.0986"},
    {"Nobelium", "No", "102", "259.1009"},
    {"Lawrencium", "Lr", "103", "262.11"},
    {"Rutherfordium", "Rf", "104", "[261]"},
    {"Dubnium", "Db", "105", "[262]"},
    {"Seaborgium", "Sg", "106", "[263]"},
    {"Bohrium", "Bh", "107", "[264]"},
    {"Hassium", "Hs", "108", "[265]"},
    {"Meitnerium", "Mt", "109", "[268]"},
};

}  // namespace

const element_record *palette_element(int e)
{
    // The range test is what keeps a bad index out of the table; the text functions below rely on
    // the null and turn it into an empty string.
    return e >= 0 && e < PALETTE_RECORDS ? &table[e] : nullptr;
}

// Works by finding the period of the atomic number and then the place within it. Iron, e = 25, has
// z = 26, which falls in the period starting at 19, so k = 7 and the button goes to row 4, column
// 8.
int palette_place(int e, int *column, int *row)
{
    *column = *row = 0;
    // Both outputs are already 0 here, so a caller that ignores the result still gets no valid
    // place.
    if (e < 0 || e >= PALETTE_RECORDS) return 0;
    const int z = e + 1;
    // First atomic number of each period. The last entry, 119, is a sentinel: z is at most 109, so
    // the search below stops before it would read past the array.
    static const int period_start[] = {1, 3, 11, 19, 37, 55, 87, 119};
    int p = 0;
    while (z >= period_start[p + 1]) ++p;
    const int k = z - period_start[p];  // place inside the period, from 0
    *row = p + 1;
    // Short periods leave a gap in the middle of the row. Helium (k = 1) jumps to column 18, and
    // boron (z = 5, k = 2) to column 13. In the two longest periods the elements with k from 3 to
    // 16 drop three rows: cerium (z = 58, k = 3) goes to row 9, column 4, thorium (z = 90) to row
    // 10, column 4. The main row resumes at k = 17, so hafnium (z = 72) is again in column 4.
    if (p == 0)
        *column = k == 0 ? 1 : 18;
    else if (p <= 2)
        *column = k < 2 ? k + 1 : k + 11;
    else if (p <= 4)
        *column = k + 1;
    else if (k < 3)
        *column = k + 1;  // Cs, Ba, La / Fr, Ra, Ac
    else if (k < 17) {
        *row = p + 4;
        *column = k + 1;
    }  // Ce..Lu / Th..Lr
    else
        *column = k - 13;  // Hf.. / Rf..Mt
    return 1;
}

// For e = 5 the text is "Carbon  n:6 w:12.011", with two spaces after the name.
std::string element_tooltip(int e)
{
    const element_record *r = palette_element(e);
    if (!r) return "";
    return std::string(r->name) + "  n:" + r->number + " w:" + r->weight;
}

std::string element_button_markup(int e)
{
    // The symbol goes into the markup without escaping, which holds because the symbols in the
    // table are plain letters.
    const element_record *r = palette_element(e);
    return r ? std::string("<span size=\"small\">") + r->symbol + "</span>" : "";
}

// Same construction as the button markup, only in a larger size; an index outside the table gives
// an empty label.
std::string element_label_markup(int e)
{
    const element_record *r = palette_element(e);
    return r ? std::string("<span size=\"xx-large\">") + r->symbol + "</span>" : "";
}

// ---------------------------------------------------------------- hybrids

std::vector<std::string> palette_listing(const std::string &dir, const char *suffix)
{
    std::vector<std::string> out;
    // The listing grows until every match fits.
    for (int capacity = 256; capacity <= (1 << 20); capacity *= 4) {
        // A fresh array is made for each attempt, so no pointer freed in an earlier round can be
        // seen again.
        std::vector<char *> names((size_t)capacity, nullptr);
        // Starting at 0 means that a listing which fails without setting the count yields an empty
        // result.
        int count = 0;
        int r = get_dir_listing(dir.c_str(), names.data(), &count, suffix, capacity);
        // Drops the partial list of the previous attempt; otherwise its names would appear twice
        // after a retry.
        out.clear();
        for (int i = 0; i < count; ++i) {
            // The name is copied into a string before its buffer, which belongs to this function
            // after the call, is freed.
            out.push_back(names[(size_t)i]);
            std::free(names[(size_t)i]);
        }
        // Result 2 is taken as "more matches than capacity" and leads to a retry with four times
        // the room: 256, 1024, 4096 and so on up to 1048576. Other results, failures included, end
        // the loop with what was listed.
        if (r != 2) break;
    }
    return out;
}

std::vector<std::string> hybrid_templates(const char *custom_blocks)
{
    // A null directory is passed on as an empty name, since a string must not be built from a null
    // pointer.
    return palette_listing(custom_blocks ? custom_blocks : "", ".vlm");
}

// For "C-x-sp3.vlm" the last dash is the one before "sp3", and the text up to the next dot gives
// "sp3".
std::string block_tooltip(const std::string &file)
{
    size_t dash = file.rfind('-');
    if (dash == std::string::npos) return "";
    // The search starts behind the dash, so a dot earlier in the name does not cut the tooltip.
    size_t dot = file.find('.', dash + 1);
    if (dot == std::string::npos) return "";
    return file.substr(dash + 1, dot - dash - 1);
}

// "C-sp3.vlm" gives "C-sp3.xpm", or "C-sp3_dis.xpm" for a nonzero off. A name without a dot is
// kept whole and gets the ending added.
std::string block_icon(const std::string &file, int off)
{
    size_t dot = file.rfind('.');
    std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    return base + (off ? "_dis.xpm" : ".xpm");
}

int hybrid_block_readable(const char *basic_blocks, int ff_type, int element, int hybrid)
{
    std::string p = element_block_path(basic_blocks, ff_type, element, hybrid);
    // An empty path stands for a combination that has no block and is refused before the file
    // system is asked.
    return !p.empty() && access(p.c_str(), R_OK) == 0;
}

int hybrid_offered(const char *basic_blocks, int ff_type, int element, int hybrid, int unrestricted)
{
    // Unrestricted mode decides first, so the disk is not touched then; otherwise the offer
    // depends on the file being readable at this moment.
    return unrestricted || hybrid_block_readable(basic_blocks, ff_type, element, hybrid);
}

// Tries the element block first and the template second. The returned model is released from its
// reader, so the caller owns it and must free it.
model *load_hybrid_segment(const char *basic_blocks, const std::string &template_path, int ff_type,
                           int element, int hybrid, int sybyl, int uff,
                           const std::vector<converter_entry> &converters)
{
    // Higher hybrid numbers share the block of number 21; the same capped number is used for the
    // test and for the path.
    if (hybrid > 21) hybrid = 21;
    model_read read;
    if (hybrid_block_readable(basic_blocks, ff_type, element, hybrid)) {
        std::string p = element_block_path(basic_blocks, ff_type, element, hybrid);
        read = get_input(p.c_str(), converters);
    }
    // Also reached when a block file was readable but gave no molecule, so the template serves as
    // a second chance there too.
    if (!read && !template_path.empty() && access(template_path.c_str(), R_OK) == 0) {
        read = get_input(template_path.c_str(), converters);
        model *m = read.get();
        if (m && m->nr_atoms > 0) {
            // The template is written for no particular element: only atom 0 becomes the chosen
            // one, and whatever types the file gave the other atoms are wiped below.
            m->atom_type[0] = element;
            m->sybyl_type[0] = sybyl;
            m->uff_type[0] = uff;
            for (int i = 1; i < m->nr_atoms; ++i) {
                m->sybyl_type[i] = SYBYL_UNKNOWN;
                m->uff_type[i] = UFF_UNKNOWN;
            }
        }
    }
    // A molecule without atoms counts as a failed read, so the caller gets null and not an empty
    // segment.
    if (read && read->nr_atoms == 0) read = model_read();
    model *m = read.release();
    // Only a missing attach atom (-1) is searched for; one that came with the file is kept.
    if (m && m->calc_data && m->calc_data->attach_atom == -1) m->calc_data->attach_atom = find_attach_atom(m);
    return m;
}

// ---------------------------------------------------------------- fragments

const char *const USER_LIB_PAGE = "USER LIB.";

std::vector<std::string> fragment_pages(const char *fragment_lib)
{
    std::vector<std::string> pages = palette_listing(fragment_lib ? fragment_lib : "", "DIRECTORY");
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i] == "ORGANOMETALLICS") {
            // The page is taken out before its new place is computed, because erasing shifts the
            // end. With A, ORGANOMETALLICS, RINGS, TS the list becomes A, RINGS, ORGANOMETALLICS,
            // TS.
            pages.erase(pages.begin() + (long)i);
            // If it was the only page the vector is now empty and stepping back from its end would
            // be invalid, hence the step of 0.
            pages.insert(pages.end() - (pages.empty() ? 0 : 1), "ORGANOMETALLICS");
            // The vector has been changed under the loop, so the search ends here.
            break;
        }
    // Added last, after the reordering, so the user page stays behind the library's own pages.
    pages.push_back(USER_LIB_PAGE);
    return pages;
}

std::string fragment_dir(const char *fragment_lib, const char *user_fragments, const std::string &page)
{
    // The comparison is by text, so a library subdirectory that bore the same name would also lead
    // to the user's directory.
    if (page == USER_LIB_PAGE) return user_fragments ? user_fragments : "";
    return std::string(fragment_lib ? fragment_lib : "") + "/" + page;
}

// The rows have lost their extension: "benzene.vlf" is listed as "benzene". To open a row's file,
// the ending has to be put back.
std::vector<std::string> fragment_rows(const std::string &dir)
{
    std::vector<std::string> rows = palette_listing(dir, ".vlf");
    for (std::string &r : rows) {
        size_t dot = r.rfind('.');
        if (dot != std::string::npos) r.resize(dot);
    }
    return rows;
}

int fragment_page_blue(const std::string &page)
{
    return page == "ORGANOMETALLICS" || page == "TS";
}

fragment_read load_fragment(const std::string &path, const std::vector<converter_entry> &converters)
{
    fragment_read read;
    // Only the base part is assigned, so the report stays empty and the warning 0 until a
    // detection below sets them.
    static_cast<molecule_read &>(read) = get_input(path.c_str(), converters);
    model *m = read.get();
    if (!m) return read;
    // The fragment reader gives no flags: a fragment file supplies what its
    // atom lines carry (the reader itself bonds by distance a file without
    // bonds). Open valences and dummies are untyped by nature.
    int typed_sybyl = 1, typed_uff = 1;
    for (int i = 0; i < m->nr_atoms; ++i) {
        int e = m->atom_type[i];
        if (e < 0 || e >= ELEM_BD) continue;
        // One untyped atom is enough to treat the whole column of symbols as missing. Both 0 and
        // SYBYL_UNKNOWN count as untyped for Sybyl.
        if (m->sybyl_type[i] == 0 || m->sybyl_type[i] == SYBYL_UNKNOWN) typed_sybyl = 0;
        if (m->uff_type[i] == UFF_UNKNOWN) typed_uff = 0;
    }
    // Flags the reader did set are kept; the findings can only add to them. Without such a flag, a
    // fragment with no bonds at all, such as a lone atom, counts as lacking bonds and goes through
    // the detection.
    read.bonds_given = read.bonds_given || m->nr_bonds > 0;
    read.sybyl_given = read.sybyl_given || typed_sybyl;
    read.uff_given = read.uff_given || typed_uff;
    if (!read.bonds_given || !read.sybyl_given || !read.uff_given) {
        // Remembered before the call, which receives the read by pointer and may change its flags.
        const int uff_missing = !read.uff_given;
        char text[2048];
        int undetermined = 0;
        model_autodetect_data(m, path.c_str(), &read, &undetermined, &read.warning, text, sizeof text);
        read.report = text;
        // UFF symbols that had to be guessed are worth a warning of their own.
        if (uff_missing && read.report.find("Equivalent .vlb") == std::string::npos) read.warning = 1;
    }
    return read;
}

// ---------------------------------------------------------------- preview

segment_view segment_view_of(const model *m)
{
    // Starts from the defaults, which remain when the model, its data or its display options are
    // missing.
    segment_view v;
    if (m && m->calc_data && m->calc_data->disp_opt) {
        const disp_opt *o = m->calc_data->disp_opt;
        v.draw_mode = o->draw_mode;
        v.h_hide = o->h_hide;
        v.labels = o->labels_shown;
    }
    return v;
}

// Expects the old segment to be gone already, since the pointer is simply overwritten. A null
// model empties the preview and leaves its view settings alone.
void put_segment(model_data *preview, model *m, const segment_view &view, int framing)
{
    preview->model = m;
    preview->press_x = preview->press_y = 0;
    if (!m) return;
    // framed by the atoms' own extent
    model_bbox(m);
    set_segment_defaults(preview, view.labels, view.draw_mode, view.h_hide);
    if (framing)
        center_segment(m);
    else
        preview->distance = 10;
    // Framing has centred the segment since the first box was taken, so the box is computed again.
    model_bbox(m);
    if (m->calc_data) {
        if (m->calc_data->attach_atom == -1) m->calc_data->attach_atom = find_attach_atom(m);
        // the next draw starts from an unturned view
        if (m->calc_data->disp_opt) m->calc_data->disp_opt->gl_ready[0] = 0;
    }
}

float preview_zoom(float distance, double dy, int height)
{
    // Dragging by 50 pixels in an area 200 high adds 40 * 50 / 200 = 10 to the distance. An area
    // without height adds nothing, which avoids a division by zero, but the limits still apply.
    double d = distance + (height > 0 ? 40.0 * dy / height : 0.0);
    if (d < 5) d = 5;
    if (d > 120) d = 120;
    return (float)d;
}

// Order decides: the nearest atom with a single bond wins, even if atoms with more bonds lie in
// front of it. Indexes outside the molecule are skipped; the model must not be null unless the
// list is empty.
int preview_attach_choice(const model *m, const std::vector<int> &atoms_nearest_first)
{
    for (int a : atoms_nearest_first)
        if (a >= 0 && a < m->nr_atoms && get_bond_count(a, m->bonds, m->nr_bonds) == 1) return a;
    return -1;
}

int preview_popup_mode(int item)
{
    // Indexed by item - 3, so item 3 gives mode 4, item 5 gives mode 2 and item 11 gives mode 6.
    // The order follows the popup's items, not the mode numbers.
    static const int modes[] = {4, 0, 2, 5, 8, 3, 7, 1, 6};
    return item >= 3 && item <= 11 ? modes[item - 3] : -1;
}

// ---------------------------------------------------------------- user library

std::string with_vlf_extension(const std::string &text)
{
    // Text that already holds ".vlf" comes back unchanged, so applying this twice, once in the
    // entry and once when saving, adds the ending once.
    if (text.empty() || text.find(".vlf") != std::string::npos) return text;
    return text + ".vlf";
}

// The reason is written only on refusal, and why must point to a string.
int user_fragment_name_ok(const std::string &name, std::string *why)
{
    // ".vlf" alone is what is left when only the extension was entered, so it counts as no name.
    if (name.empty() || name == ".vlf") {
        *why = "Please enter a name for the fragment.";
        return 0;
    }
    // The name is a file of the library itself, never a way out of it.
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos || name == ".") {
        *why = "The fragment name " + name +
               " is not allowed:\na name in the User Fragment Library may not contain \"/\" or \"..\".";
        return 0;
    }
    return 1;
}

// Name, segment and library are checked in that order before anything on disk is touched, so a
// refusal leaves no new directory behind.
int save_user_fragment(const char *user_fragments, const std::string &name, model *segment,
                       std::string *message)
{
    if (!user_fragment_name_ok(name, message)) return 0;
    if (!segment || segment->nr_atoms == 0) {
        *message = "There is no fragment in the preview to add to the library.";
        return 0;
    }
    if (!user_fragments || !*user_fragments) {
        *message = "No User Fragment Library is configured (user_fragments).";
        return 0;
    }
    std::string dir = user_fragments;
    std::string path = dir + "/" + with_vlf_extension(name);
    // A library that does not exist yet is made on its first fragment.
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/') {
            // The path is built up one level at a time: "/home/u/lib" gives "/home", "/home/u" and
            // "/home/u/lib". Starting at 1 skips the empty part before a leading slash.
            std::string part = dir.substr(0, i);
            // The result of mkdir is not looked at here; a directory that could not be made shows
            // up as a failed write below.
            if (access(part.c_str(), F_OK) != 0) mkdir(part.c_str(), 0755);
        }
    // Sybyl type 0 has no name in the file; it is untyped like 32, which
    // has one, so the fragment reads back with the same columns.
    std::vector<int> untyped;
    for (int i = 0; i < segment->nr_atoms; ++i)
        if (segment->sybyl_type[i] == 0) {
            // Remembers which atoms were changed, since those that had SYBYL_UNKNOWN from the
            // start must keep it.
            untyped.push_back(i);
            segment->sybyl_type[i] = SYBYL_UNKNOWN;
        }
    const int written = save_vlf_fragment(path.c_str(), segment);
    // Runs before the result is examined, so the segment in the preview gets its own types back
    // after a failed write as well.
    for (int i : untyped) segment->sybyl_type[i] = 0;
    if (written != 1) {
        *message = "Cannot write the fragment file\n" + path;
        return 0;
    }
    *message = "Fragment\n" + path + "\nadded to User Fragment Library.\n";
    return 1;
}

}  // namespace velmol
