// Fuzz harness: quickdeck from start-up to save. The parts of the input (see
// util/fuzz/fuzz_files.h) are the build file mol.vlb, the deck job.inp, the
// job list mol.ils, the basis directory (one file name a line, "dir/name"
// for a file one level down) and a script of form actions, one a line: the
// first character names the control, the rest is its text.
//   j job  t/T job type 1/2  c check (a byte: the button, then 0/1)  b basis
//   d DFT  s semiempirical  n title  m memory  y symmetry  q charge
//   u multiplicity  i input style  g geometry mode  p typed preview
//   a answer to the replace question (0/1)  S save with the Filename text
// Without a build file part quickdeck starts with -none on the deck.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "quickdeck/basis_catalogue.h"
#include "quickdeck/geom_readers.h"
#include "quickdeck/job_rules.h"
#include "util/fuzz/fuzz_files.h"

using namespace quickdeck;

namespace {

static const char *const kExts[] = {".vlb", ".inp", ".ils"};

bool answer_replace(const std::string &, void *data)
{
    return *(bool *)data;
}

// The basis directory: only plain names straight inside it or one level down.
void make_basis_dir(const std::string &dir, const std::string &names)
{
    mkdir(dir.c_str(), 0700);
    size_t pos = 0, made = 0;
    while (pos < names.size() && made < 40) {
        size_t end = names.find('\n', pos);
        if (end == std::string::npos) end = names.size();
        std::string n = names.substr(pos, end - pos);
        pos = end + 1;
        size_t slash = n.find('/');
        std::string sub = slash == std::string::npos ? "" : n.substr(0, slash);
        std::string leaf = slash == std::string::npos ? n : n.substr(slash + 1);
        auto plain = [](const std::string &s) {
            return !s.empty() && s.size() < 200 && s != "." && s != ".." &&
                   s.find('/') == std::string::npos && s.find('\0') == std::string::npos;
        };
        if (!plain(leaf) || (slash != std::string::npos && !plain(sub))) continue;
        if (!sub.empty()) mkdir((dir + "/" + sub).c_str(), 0700);
        // a name already taken by a file or directory of another line is skipped
        if (FILE *f = std::fopen((dir + "/" + (sub.empty() ? leaf : sub + "/" + leaf)).c_str(), "wb")) {
            std::fclose(f);
            ++made;
        }
    }
}

// A save's Filename text names a file of the scratch directory only.
std::string entry_of(std::string text)
{
    for (char &c : text)
        if (c == '/' || c == '\0') c = '_';
    if (text.empty() || text == "." || text == "..") text = "x";
    return text.substr(0, 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_clear_dir();
    const std::string &dir = fuzz_dir();
    std::vector<fuzz_part> parts = fuzz_split(data, size, 5);
    const std::string base = dir + "/mol";
    if (parts[0].present) fuzz_write(base + kExts[0], parts[0].text);
    if (parts[1].present) fuzz_write(dir + "/job.inp", parts[1].text);
    if (parts[2].present) fuzz_write(base + kExts[2], parts[2].text);
    const std::string basdir = dir + "/BASDIR";
    make_basis_dir(basdir, parts[3].text);
    setenv("VEL_BASDIR", basdir.c_str(), 1);

    basis_catalogue cat;
    get_basis_listing(cat);
    for (const std::string &l : cat.basis_labels) {
        (void)basis_value(cat, l.c_str());
        (void)normalize_basis_name(l.c_str());
    }

    const std::string vlb = base + ".vlb", inp = dir + "/job.inp";
    const char *with_build[] = {"quickdeck", vlb.c_str(), inp.c_str()};
    const char *deck_only[] = {"quickdeck", "-none", inp.c_str()};
    const bool has_build = parts[0].present;
    deck_model m;
    deck_files files;
    reset_buffer_values(m);
    if (!start_quickdeck(3, has_build ? with_build : deck_only, m, files)) return 0;
    reset_buffer_values(m);

    form_state f;
    form_init(f, &cat, files.has_vlb);
    bool replace = true;
    f.ask_replace = answer_replace;
    f.ask_data = &replace;
    show_first_preview(f, m, files);
    (void)deck_entry_text(files);

    const std::string &script = parts[4].text;
    size_t pos = 0;
    for (int steps = 0; pos < script.size() && steps < 64; ++steps) {
        size_t end = script.find('\n', pos);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        const std::string arg = line.substr(1);
        const char *a = arg.c_str();
        switch (line[0]) {
            case 'j':
                form_choose_job(f, m, std::atoi(a) & 1);
                break;
            case 't':
                form_set_job_type(f, m, 0, a);
                break;
            case 'T':
                form_set_job_type(f, m, 1, a);
                break;
            case 'c':
                if (arg.size() >= 2)
                    form_set_check(f, m, (unsigned char)arg[0] % kPropButtons, arg[1] == '1');
                break;
            case 'b':
                form_set_basis(f, m, a);
                break;
            case 'd':
                form_set_dft(f, m, a);
                break;
            case 's':
                form_set_semi(f, m, a);
                break;
            case 'n':
                form_set_title(f, m, a);
                break;
            case 'm':
                form_set_memory(f, m, a);
                break;
            case 'y':
                form_set_symmetry(f, m, a);
                break;
            case 'q':
                form_set_charge(f, m, a);
                break;
            case 'u':
                form_set_multiplicity(f, m, a);
                break;
            case 'i':
                form_set_input_style(f, m, std::atoi(a) & 1);
                break;
            case 'g':
                form_set_geom_mode(f, m, std::atoi(a) & 1);
                break;
            case 'p':
                form_edit_preview(f, arg);
                break;
            case 'a':
                replace = arg == "1";
                break;
            case 'S': {
                std::string entry = entry_of(arg);
                (void)save_would_write(f);
                (void)browse_entry_text(files, dir + "/" + entry);
                save_result r = save_deck(f, m, files, entry.c_str());
                if (r.end_program) return 0;
                break;
            }
            default:
                break;
        }
    }
    return 0;
}
