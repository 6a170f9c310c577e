// Rules of the Job Parameters form on the deck model, and saving the deck.
#include "quickdeck/job_rules.h"

#include "util/shown_bytes.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "quickdeck/deck_writers.h"
#include "util/atomic_file.h"
#include "util/indexes.h"

namespace quickdeck {

// Keeps three things in step: the record of the form's controls, the deck model and the preview
// text. A form_* call opens a user action, stores the new control value and runs that control's
// rule; the rule may set other controls, whose rules run nested, and regeneration of the preview
// follows from the model. Rules stop nesting because a control set to the state it already has
// fires nothing. Once text is typed into the preview, the model no longer decides what is saved:
// save_deck writes the preview as it stands, after checking names, directories and basis.
const char *const prop_button_labels[kPropButtons] = {"Vibrational Frequencies",
                                                      "Electric Field Gradient",
                                                      "Charge/Spin Density",
                                                      "Population Analysis",
                                                      "NMR Chemical Shifts",
                                                      "VCD",
                                                      "COSMO"};

const char *const qdk_job_type[] = {
    "Select type ...", "Semiempirical", "Hartree-Fock", "DFT", "MP2", nullptr};
// Counts the selectable texts without the closing nullptr: six array elements, so 5. A new entry
// needs this number raised and a matching branch in dropdown_changed, which compares the texts
// literally.
const int qdk_job_type_num = 5;

namespace {

// Must stay the same text as the first entry of qdk_job_type, because resetting a combo writes
// this string into it.
const char *kSelect = "Select type ...";
const int kLocalize = 12;  // slot of LOCAlize among the SCF options
const int kNotors = 8;     // slot of NOTOrs among the optimisation options
const int kGeomPrint = 1, kGeomNoorient = 5;

// Declared ahead because the setters and the rules call each other: set_check runs prop_toggled,
// which can come back to set_check through vcd_rule.
void dropdown_changed(form_state &f, deck_model &m, int which);
void prop_toggled(form_state &f, deck_model &m, int button);

bool is_opt(const deck_model &m)
{
    return calc_on(m, 0, "OPTImize");
}
// An optimisation keeps its step 0 method in section 1, another job in section 0. Code that reads
// the job's method or functional goes through this index, so calc[0] has to be settled first.
int job_section(const deck_model &m)
{
    return is_opt(m) ? 1 : 0;
}
const char *job_method(const deck_model &m)
{
    return m.method[job_section(m)][0];
}
const std::string &job_functional(const deck_model &m)
{
    return m.method_dropdown[job_section(m)][0];
}
// Compares the text, not a number: "1" counts as closed shell, while "", "01" or "3" do not.
bool closed_shell(const deck_model &m)
{
    return m.geom_options[2] == "1";
}
bool job_is(const deck_model &m, const char *meth)
{
    return method_on(m, 0, 0, meth) || (is_opt(m) && method_on(m, 1, 0, meth));
}

// A null text becomes an empty string, and the limit counts bytes: a title of 600 bytes given
// limit 499 keeps its first 499.
void copy_limited(std::string &dst, const char *text, size_t limit)
{
    dst = text ? text : "";
    if (dst.size() > limit) dst.resize(limit);
}

// Setting a control fires its rule when its state changes, as a signal does.
void set_check(form_state &f, deck_model &m, int b, bool on)
{
    if (f.check_on[b] == on) return;
    // The state is stored before the rule runs, since prop_toggled reads it back from check_on,
    // and a nested call with the same value then returns at once.
    f.check_on[b] = on;
    prop_toggled(f, m, b);
}

void set_combo_text(form_state &f, deck_model &m, int which, const char *text)
{
    if (f.job_type[which] == text) return;
    f.job_type[which] = text;
    dropdown_changed(f, m, which);
}

void clear_step0_props(deck_model &m)
{
    for (int sec = 0; sec < kSections; sec++)
        for (int p = 0; p < kProps; p++) m.prop[sec][0][p] = nullptr;
}

// VCD is offered while both frequencies and NMR are on. When either goes off, VCD is switched off
// too, and its own rule comes back here once more, finds the button already off and ends.
void vcd_rule(form_state &f, deck_model &m)
{
    if (f.check_on[B_FREQ] && f.check_on[B_NMR]) {
        f.check_sensitive[B_VCD] = true;
        return;
    }
    f.check_sensitive[B_VCD] = false;
    set_check(f, m, B_VCD, false);
}

// Returns the first step to a blank job of the given kind: methods, step 0 properties, check
// buttons and both combos are reset. The optimisation keyword is set last, so the combo rules
// nested in the resets still see a job without it.
void job_changed(form_state &f, deck_model &m, int data)
{
    m.number_of_steps = 1;
    m.calc[0] = nullptr;
    m.calc_OPTI[0][kNotors].clear();
    for (int sec = 0; sec < kSections; sec++) m.method[sec][0] = nullptr;
    clear_step0_props(m);
    for (int b = 0; b < kPropButtons; b++) {
        set_check(f, m, b, false);
        f.check_sensitive[b] = false;
    }
    set_combo_text(f, m, 0, kSelect);
    set_combo_text(f, m, 1, kSelect);
    if (data == 1) set_calc(m, 0, "OPTImize");
    update_preview(f, m);
}

// Raises the listed check buttons but lowers none, so the caller must have made them insensitive
// beforehand, as the loop at the top of dropdown_changed does.
void set_sensitive(form_state &f, bool basis, bool dft, bool semi, std::initializer_list<int> checks)
{
    f.basis_sensitive = basis;
    f.dft_sensitive = dft;
    f.semi_sensitive = semi;
    for (int b : checks) f.check_sensitive[b] = true;
}

// Rebuilds the model for a newly chosen job type. It first drops what the previous type left
// behind, properties included, and then fills the section that belongs to the job. The nested
// property rules bring the deck back to one step before the new method is set.
void dropdown_changed(form_state &f, deck_model &m, int which)
{
    const std::string text = f.job_type[which];
    for (int b = 0; b < kPropButtons; b++) {
        set_check(f, m, b, false);
        f.check_sensitive[b] = false;
    }
    m.number_of_steps = 1;
    for (int sec = 0; sec < kSections; sec++) m.method[sec][0] = nullptr;
    clear_step0_props(m);
    const bool opt = is_opt(m);
    const int sec = opt ? 1 : 0;
    std::string &localize = m.method_SCF[0][0][kLocalize];
    if (text == "Semiempirical") {
        // Cleared directly as well, because form_set_basis returns early when the entry is already
        // empty and would then leave the model's basis standing.
        m.basis[0].clear();
        form_set_basis(f, m, "");
        set_method(m, sec, 0, "SEMI");
        m.method_dropdown[sec][0] = f.semi_entry;
        localize.clear();
        set_sensitive(f, false, false, true, {B_FREQ});
    } else if (text == "Hartree-Fock" || text == "DFT") {
        bool dft = text == "DFT";
        set_method(m, sec, 0, dft ? "SCF DFT" : "SCF");
        if (dft) {
            m.method_dropdown[sec][0] = f.dft_entry;
        } else {
            // Hartree-Fock has no functional, so a name left by an earlier DFT choice is removed,
            // from section 1 too when optimising.
            m.method_dropdown[0][0].clear();
            if (opt) m.method_dropdown[1][0].clear();
        }
        if (opt) set_prop(m, 1, 0, "FORCe");
        localize.clear();
        set_sensitive(f, true, dft, false, {B_FREQ, B_EFG, B_SPIN, B_POP, B_COSMO});
        // NMR is offered for Hartree-Fock and DFT only with multiplicity "1"; multip_changed
        // applies the same condition when the multiplicity changes.
        if (closed_shell(m)) f.check_sensitive[B_NMR] = true;
    } else if (text == "MP2" && closed_shell(m)) {
        // The entry keeps showing its basis; the deck has none until one is
        // chosen again.
        m.basis[0].clear();
        set_method(m, sec, 0, "MP2");
        m.method_dropdown[sec][0].clear();
        if (opt) set_prop(m, 1, 0, "FORCe");
        localize = "Pipek";
        set_sensitive(f, true, false, false, {B_FREQ, B_COSMO});
    } else if (text == "MP2") {
        m.basis[0].clear();
        // Putting the combo back runs this rule again with the select text, so the controls are
        // already reset when the message is queued.
        set_combo_text(f, m, which, kSelect);
        f.dialogs.push_back(std::string("MP2 only available for closed shell calculations") +
                            " (i.e. Multiplicity=1)");
    } else if (!calc_on(m, 0, "OPTImize")) {
        // With no type chosen, a single point job loses its calculation keyword, while an
        // optimisation keeps OPTImize so that the next choice still lands in section 1.
        m.calc[0] = nullptr;
    }
    vcd_rule(f, m);
    // Comes after the branches and vcd_rule so that it overrides them: in a style other than 0
    // these four stay insensitive whatever the job type allowed.
    if (m.input_style != 0)
        for (int b : {B_EFG, B_SPIN, B_VCD, B_COSMO}) f.check_sensitive[b] = false;
    update_preview(f, m);
}

// Takes a functional or a semiempirical type alike, and writes it to both sections of step 0 and
// to the numerical Hessian step, so these cannot disagree.
void method_dropdown_changed(form_state &f, deck_model &m, const std::string &text)
{
    m.method_dropdown[0][0] = text;
    m.method_dropdown[1][0] = text;
    m.method_dropdown[1][1] = text;
    update_preview(f, m);
}

enum scheme { S_SEMI, S_MP2, S_ANALYTIC, S_NUMERICAL };

// Switches the deck between two ways of getting frequencies. The analytic one asks for HESS and
// FREQ within step 0. The others put NUMHess in step 1 with the job's own method, and move the
// FREQ request there.
void frequencies_on(deck_model &m, scheme s)
{
    if (s == S_ANALYTIC) {
        m.calc[1] = nullptr;
        m.method[1][1] = nullptr;
        set_prop(m, 0, 0, "HESS");
        set_prop(m, 0, 0, "FREQ");
        unset_prop(m, 0, 1, "GEOM");
        unset_prop(m, 1, 1, "GEOM");
        unset_prop(m, 1, 1, "FORCe");
        return;
    }
    set_calc(m, 1, "NUMHess");
    m.method[1][1] = job_method(m);
    const std::string fn = job_functional(m);
    // An unrestricted or COSMO job copies its functional for DFT and blanks the field for
    // Hartree-Fock. The semiempirical and MP2 schemes copy a non-empty text and otherwise leave
    // the field alone.
    if (s == S_NUMERICAL)
        m.method_dropdown[1][1] = method_on(m, job_section(m), 0, "SCF DFT") ? fn : "";
    else if (!fn.empty())
        m.method_dropdown[1][1] = fn;
    // HESS must go here: prop_toggled takes COSMO together with HESS as the sign to call this
    // function, and would do so again at the next toggle.
    unset_prop(m, 0, 0, "HESS");
    unset_prop(m, 0, 0, "FREQ");
    set_prop(m, 0, 1, "GEOM");
    m.prop_GEOM[0][1][kGeomPrint] = "1";
    set_prop(m, 0, 1, "FREQ");
    set_prop(m, 1, 1, "GEOM");
    m.prop_GEOM[1][1][kGeomPrint] = "1";
    m.prop_GEOM[1][1][kGeomNoorient] = "1";
    if (s == S_SEMI)
        unset_prop(m, 1, 1, "FORCe");
    else
        set_prop(m, 1, 1, "FORCe");
}

// Carries one check button into the model, then settles what depends on several buttons: the
// Hessian scheme, the number of steps and VCD. It reads the state from check_on, so the button
// must be stored before the call.
void prop_toggled(form_state &f, deck_model &m, int button)
{
    const bool on = f.check_on[button];
    switch (button) {
        case B_EFG:
            m.prop_add_prop[0][0][0] = on ? "EFG" : "";
            break;
        case B_SPIN:
            m.prop_add_prop[0][0][1] = on ? "SPIN" : "";
            break;
        case B_POP:
        case B_NMR:
        case B_VCD:
        case B_COSMO: {
            const char *key = button == B_POP   ? "POP"
                              : button == B_NMR ? "NMR"
                              : button == B_VCD ? "VCD"
                                                : "COSMO";
            if (on)
                set_prop(m, 0, 0, key);
            else
                unset_prop(m, 0, 0, key);
            break;
        }
        case B_FREQ:
            if (on) {
                // The order decides: the method is tested before the spin. Closed-shell DFT gets
                // the analytic scheme; DFT with multiplicity "3" gets the numerical one, which
                // leads to three steps below; MP2 gets its own scheme although it is closed shell.
                scheme s = job_is(m, "SEMI")  ? S_SEMI
                           : job_is(m, "MP2") ? S_MP2
                           : closed_shell(m)  ? S_ANALYTIC
                                              : S_NUMERICAL;
                frequencies_on(m, s);
            } else {
                for (const char *k : {"HESS", "FREQ"}) unset_prop(m, 0, 0, k);
                m.calc[1] = nullptr;
                m.method[1][1] = nullptr;
                unset_prop(m, 0, 1, "GEOM");
                unset_prop(m, 1, 1, "GEOM");
                unset_prop(m, 1, 1, "FORCe");
                if (job_is(m, "SEMI") || job_is(m, "MP2")) m.method_dropdown[1][1].clear();
            }
            break;
        default:
            break;
    }
    // The continuum model has no analytic Hessian.
    if (prop_on(m, 0, 0, "COSMO") && prop_on(m, 0, 0, "HESS")) frequencies_on(m, S_NUMERICAL);
    // Step 0 is the job itself, step 1 the numerical Hessian, and step 2 repeats the job's method
    // in section 0. Without NUMHess one step is enough.
    if (calc_on(m, 1, "NUMHess")) {
        m.number_of_steps = 3;
        m.method[0][2] = job_method(m);
        // Only a DFT job's third step carries its variant (the functional).
        m.method_dropdown[0][2] = str_same(job_method(m), "SCF DFT") ? job_functional(m) : "";
    } else {
        m.number_of_steps = 1;
    }
    vcd_rule(f, m);
    update_preview(f, m);
}

// A new multiplicity invalidates the chosen method, so the job type goes back to the select text
// and the frequency set-up of steps 0 and 1 is taken out. It runs even when the same value is
// entered again.
void multip_changed(form_state &f, deck_model &m)
{
    if (closed_shell(m))
        f.check_sensitive[B_NMR] = !method_on(m, 0, 0, "SEMI");
    else
        f.check_sensitive[B_NMR] = false;
    set_combo_text(f, m, 0, kSelect);
    set_combo_text(f, m, 1, kSelect);
    // Removed by hand because the combo rules above do not run when both combos already show the
    // select text.
    unset_prop(m, 0, 0, "HESS");
    unset_prop(m, 0, 0, "FREQ");
    m.calc[1] = nullptr;
    m.method[1][1] = nullptr;
    m.method_dropdown[1][1].clear();
    unset_prop(m, 0, 1, "GEOM");
    unset_prop(m, 0, 1, "FREQ");
    unset_prop(m, 1, 1, "GEOM");
    unset_prop(m, 1, 1, "FORCe");
    m.prop_GEOM[0][1][kGeomPrint].clear();
    m.prop_GEOM[1][1][kGeomPrint].clear();
    m.prop_GEOM[1][1][kGeomNoorient].clear();
    // Stops before B_COSMO, the last button. COSMO is switched off by dropdown_changed, and so
    // only when a combo really changed.
    for (int b = B_FREQ; b < B_COSMO; b++) set_check(f, m, b, false);
    m.number_of_steps = 1;
    update_preview(f, m);
}

void set_geom_option(form_state &f, deck_model &m, int slot, const char *text)
{
    copy_limited(m.geom_options[slot], text, 10);
    update_preview(f, m);
}

// dir gets the part up to and including the last "/" ("" without one).
void split_path(const std::string &path, std::string &dir, std::string &name)
{
    size_t slash = path.rfind('/');
    dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool can_read(const std::string &path)
{
    int fd = read_file_open(path.c_str());
    if (fd >= 0) close(fd);
    return fd >= 0;
}

const char *kProblem = "Input File Problem";

// True when the text holds a byte below 0x20, DEL, a C1 control (U+0080 to
// U+009F, as UTF-8) or U+2028/U+2029.
bool control_character_at(const char *text)
{
    // Read as unsigned bytes, because with a signed char the bytes from 0x80 up would be negative
    // and pass for values below 0x20.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (*p < 0x20 || *p == 0x7F) return true;
        // Looking ahead stays inside the string: the closing NUL fails each test, and && stops
        // there before a later byte is read. U+0085, for example, is C2 85 and is caught here.
        if (p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return true;
        if (p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return true;
    }
    return false;
}

// One user action on a control, with every rule it runs nested inside.
struct user_action {
    form_state &f;
    explicit user_action(form_state &state) : f(state)
    {
        // Only the outermost action forgets an earlier "keep" answer; nested ones see it, so the
        // user is not asked again for the same click.
        if (f.action_depth++ == 0) f.kept_in_action = false;
    }
    ~user_action() { f.action_depth--; }
    // A copy would lower action_depth a second time when it is destroyed.
    user_action(const user_action &) = delete;
    user_action &operator=(const user_action &) = delete;
};

// Enters the deck in the job list once. False when the list exists but
// cannot be read, or cannot be written. A list that is not the user's own
// (or a link or FIFO put in its place) is neither read nor written: why
// says so.
bool enter_in_job_list(const std::string &list, const std::string &deck_name, std::string &why)
{
    std::string old;
    if (read_input_file(list.c_str(), old, &why) != 0) {
        // A failed read means a new list only if nothing was refused and no such file exists.
        // Otherwise writing would replace entries that could not be read.
        if (!why.empty() || isafile(list.c_str())) return false;
        old.clear();
    }
    if (deck_name.empty() || job_list_lists(old, deck_name)) return true;
    // Closes an unfinished last line first, or the new name would be joined to the entry before
    // it.
    if (!old.empty() && old.back() != '\n') old += '\n';
    old += deck_name + "\n";
    return write_file_atomic(list.c_str(), old.data(), old.size()) == 1;
}

}  // namespace

// Overwrites the whole record, callbacks and their data included, so ask_replace and show_message
// have to be set after this call. The catalogue is held by pointer and must outlive the form's use
// of it.
void form_init(form_state &f, const basis_catalogue *cat, bool has_build_file)
{
    f = form_state();
    f.catalogue = cat;
    f.has_build_file = has_build_file;
    f.job_type[0] = f.job_type[1] = kSelect;
    f.job_combo_sensitive[0] = true;
    f.dft_entry = "B3LYP";
    f.semi_entry = "PM3";
    for (bool &s : f.check_sensitive) s = true;
}

// Without a build file there is nothing to refer to, so the geometry is forced to be included. The
// deck is marked changed before the question is asked, and so counts as changed even when the
// typed text is kept.
void update_preview(form_state &f, deck_model &m)
{
    if (!f.has_build_file) m.geom_mode = 1;
    f.output_not_saved = 1;
    if (f.preview_typed) {
        // Typed text is in no file and not in the model: regenerating would
        // lose it, so the user decides.
        if (f.kept_in_action) return;
        // Without a callback the answer counts as "keep". After a "replace" preview_typed is off,
        // so later regenerations in the same action go through unasked.
        if (!f.ask_replace || !f.ask_replace(replace_question_text(f), f.ask_data)) {
            f.kept_in_action = true;
            // The form now says what the deck does not: the window must show it.
            f.preview_behind = true;
            return;
        }
        f.preview_typed = false;
    }
    f.preview_behind = false;
    generate_output(f.preview, m, m.geom_mode, m.input_style);
}

std::string replace_question_text(const form_state &)
{
    return "The preview holds text typed into it. Replace it\nwith the input generated from the "
           "form?";
}

std::string preview_behind_text(const form_state &f)
{
    if (!f.preview_behind) return "";
    return "Typed text kept: changes of the form since are not in the\npreview, and Save writes "
           "the preview. Replace at the\nnext change of the form brings them in.";
}

void show_first_preview(form_state &f, deck_model &m, const deck_files &files)
{
    if (!f.has_build_file) m.geom_mode = 1;
    f.preview_typed = false;
    f.preview_behind = false;
    // A deck the reading rule refuses (another user's, a link or FIFO put
    // at its name) is said on standard error, and the form's own deck shown.
    if (read_input_file(files.input_file_name.c_str(), f.preview) != 0)
        generate_output(f.preview, m, m.geom_mode, m.input_style);
}

std::string deck_entry_text(const deck_files &files)
{
    std::string dir, name;
    split_path(files.input_file_name, dir, name);
    return name;
}

// Joins the chosen directory with the build file's name: for "/w/a.inp" and "m.vlb" it tries
// "/w/m.vlb", and shows "a.inp" if that can be read, otherwise the full path.
std::string browse_entry_text(const deck_files &files, const std::string &chosen)
{
    if (!files.has_vlb) return chosen;
    std::string dir, name;
    split_path(chosen, dir, name);
    return can_read(dir + files.vlb_file) ? name : chosen;
}

void form_edit_preview(form_state &f, const std::string &text)
{
    f.preview = text;
    f.output_not_saved = 1;
    f.preview_typed = true;
}

// job indexes a two-element array, so it must be 0 or 1. Both job rules run, and their order
// matters: going from 1 to 0, the first call sets OPTImize again and the second clears it.
// Reversed, the single point job would end as an optimisation.
void form_choose_job(form_state &f, deck_model &m, int job)
{
    user_action act(f);
    if (f.job == job) return;
    int old = f.job;
    f.job = job;
    // The button switched off reports first, the one switched on last.
    f.job_combo_sensitive[old] = false;
    job_changed(f, m, old);
    f.job_combo_sensitive[job] = true;
    job_changed(f, m, job);
}

void form_set_job_type(form_state &f, deck_model &m, int which, const char *text)
{
    user_action act(f);
    set_combo_text(f, m, which, text ? text : "");
}

// Does not look at check_sensitive; keeping an insensitive button from being pressed is left to
// the caller.
void form_set_check(form_state &f, deck_model &m, int button, bool on)
{
    user_action act(f);
    set_check(f, m, button, on);
}

void form_set_basis(form_state &f, deck_model &m, const char *label)
{
    user_action act(f);
    std::string l = label ? label : "";
    if (f.basis_entry == l) return;
    f.basis_entry = l;
    // Without a catalogue the label cannot be translated, and the model's basis becomes empty
    // while the entry shows the label.
    m.basis[0] = f.catalogue ? basis_value(*f.catalogue, l.c_str()) : "";
    update_preview(f, m);
}

void form_set_dft(form_state &f, deck_model &m, const char *functional)
{
    user_action act(f);
    std::string t = functional ? functional : "";
    if (f.dft_entry == t) return;
    f.dft_entry = t;
    method_dropdown_changed(f, m, t);
}

void form_set_semi(form_state &f, deck_model &m, const char *type)
{
    user_action act(f);
    std::string t = type ? type : "";
    if (f.semi_entry == t) return;
    f.semi_entry = t;
    method_dropdown_changed(f, m, t);
}

// The refusal is tested before the action starts, so a refused text changes neither the model nor
// the preview.
std::string form_set_title(form_state &f, deck_model &m, const char *text)
{
    std::string refused = field_text_refusal("Title", text);
    if (!refused.empty()) return refused;
    user_action act(f);
    copy_limited(m.title, text, 499);
    update_preview(f, m);
    return "";
}

std::string form_set_memory(form_state &f, deck_model &m, const char *text)
{
    std::string refused = field_text_refusal("Memory", text);
    if (!refused.empty()) return refused;
    user_action act(f);
    copy_limited(m.memory, text, 49);
    update_preview(f, m);
    return "";
}

std::string form_set_symmetry(form_state &f, deck_model &m, const char *text)
{
    std::string refused = field_text_refusal("Symmetry", text);
    if (!refused.empty()) return refused;
    user_action act(f);
    set_geom_option(f, m, 0, text);
    return "";
}

std::string form_set_charge(form_state &f, deck_model &m, const char *text)
{
    std::string refused = field_text_refusal("Charge", text);
    if (!refused.empty()) return refused;
    user_action act(f);
    set_geom_option(f, m, 1, text);
    return "";
}

std::string form_set_multiplicity(form_state &f, deck_model &m, const char *text)
{
    std::string refused = field_text_refusal("Multiplicity", text);
    if (!refused.empty()) return refused;
    user_action act(f);
    // The value has to be in the model before multip_changed runs, since that rule reads it
    // through closed_shell.
    set_geom_option(f, m, 2, text);
    multip_changed(f, m);
    return "";
}

std::string field_text_refusal(const char *field, const char *text)
{
    if (!text || !control_character_at(text)) return "";
    std::string msg;
    appendf(msg,
            "The %s cannot hold a line break or other control character:\n"
            "it is one line of the input file.  The text was not taken.",
            field ? field : "field");
    return msg;
}

std::string field_text_refusal(const char *field, const std::string &bytes)
{
    // c_str() would end at the NUL and hide the rest from the check, so a line break is passed
    // instead to obtain the same refusal message.
    if (bytes.find('\0') != std::string::npos) return field_text_refusal(field, "\n");
    return field_text_refusal(field, bytes.c_str());
}

bool deck_names_basis(const std::string &deck)
{
    // pos may equal the size, which std::string::compare accepts, but not exceed it, which would
    // throw. The test against end keeps a key within its own line.
    for (size_t pos = 0; pos <= deck.size();) {
        size_t end = deck.find('\n', pos);
        if (end == std::string::npos) end = deck.size();
        for (const char *key : {"BASIS=", "BASIS FILE=", "SEMI="})
            if (deck.compare(pos, std::strlen(key), key) == 0 && pos + std::strlen(key) <= end) return true;
        pos = end + 1;
    }
    return false;
}

bool job_list_lists(const std::string &list, const std::string &deck_name)
{
    if (deck_name.empty()) return false;
    for (size_t pos = 0; pos < list.size();) {
        size_t end = list.find('\n', pos);
        if (end == std::string::npos) end = list.size();
        // A line shorter than the name is skipped before comparing. Text after the name is
        // allowed, so "a.inp" is found in the line "a.inp done".
        if (end - pos >= deck_name.size() && list.compare(pos, deck_name.size(), deck_name) == 0) return true;
        pos = end + 1;
    }
    return false;
}

void form_set_input_style(form_state &f, deck_model &m, int style)
{
    user_action act(f);
    if (m.input_style == style) return;
    m.input_style = style;
    bool engine = style == 0;
    f.geom_mode_sensitive = engine;
    for (int b : {B_EFG, B_SPIN, B_NMR, B_COSMO}) f.check_sensitive[b] = engine;
    update_preview(f, m);
}

void form_set_geom_mode(form_state &f, deck_model &m, int mode)
{
    user_action act(f);
    if (m.geom_mode == mode) return;
    m.geom_mode = mode;
    update_preview(f, m);
}

bool save_would_write(const form_state &f)
{
    return f.output_not_saved != 0;
}

namespace {

// A save's message, shown at once and kept in the result.
void tell(form_state &f, save_result &r, save_message msg)
{
    // Stored first, so the callback is given the copy kept in the result, and the message is
    // returned even when no callback is set.
    r.messages.push_back(std::move(msg));
    if (f.show_message) f.show_message(r.messages.back(), f.message_data);
}

}  // namespace

// Checks run from the file name to the directory, the geometry reference and the basis, and the
// first failure returns with end_program false. The file is written after them, and the job list
// is touched only once the deck is on disk.
save_result save_deck(form_state &f, deck_model &m, deck_files &files, const char *entry_text)
{
    save_result r;
    const std::string entry = entry_text ? entry_text : "";
    if (!save_would_write(f)) {
        r.end_program = true;
        return r;
    }
    std::string dir, name;
    split_path(entry, dir, name);
    if (name.empty()) {
        tell(f, r, {3, kProblem, "Please give the input file a name."});
        return r;
    }
    // The name becomes a line of the job list.
    std::string refused = field_text_refusal("Filename", name.c_str());
    if (!refused.empty()) {
        tell(f, r, {3, kProblem, refused});
        return r;
    }
    // The size test protects the subtraction. "a.inp" stays, "a.dat" and "a" both become "a.inp",
    // and "a.b.c" becomes "a.b.inp", since the text from the last dot on is replaced.
    if (name.size() < 3 || name.compare(name.size() - 3, 3, "inp") != 0) {
        size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
        name += ".inp";
    }
    if (files.has_vlb) {
        std::string vdir, vname;
        split_path(files.vlb_file, vdir, vname);
        if (dir.empty()) dir = vdir;
        // Any one of three is enough: the same directory text, a readable build file of that name
        // in the deck's directory, or included geometry. A bare name took vdir just above and
        // passes by the first.
        bool ok = dir == vdir || can_read(dir + vname) || m.geom_mode == 1;
        if (!ok) {
            std::string text;
            appendf(text,
                    "The geometry and the input files must be\nin the same directory.  Unable to save\n"
                    "input file:\n\n%s%s\n\nreferencing:\n\n%s\n",
                    shown_bytes(dir).c_str(), shown_bytes(name).c_str(), shown_bytes(files.vlb_file).c_str());
            // Stored before refusing, so files and the result name the deck that was asked for
            // although nothing was written.
            files.input_file_name = dir + name;
            r.deck_path = files.input_file_name;
            tell(f, r, {3, kProblem, text});
            return r;
        }
    } else if (dir.empty()) {
        // Without a build file a bare name goes beside the deck the geometry
        // was read from, not wherever the program happened to start.
        std::string cdir, cname;
        split_path(files.input_file_name, cdir, cname);
        dir = cdir;
    }
    files.input_file_name = dir + name;
    r.deck_path = files.input_file_name;
    if (m.geom_mode == 0 && files.has_vlb && !geom_file_referable(m.geom_file_name)) {
        std::string text;
        appendf(text,
                "The geometry file name\n\n%s\n\nholds a double quote or a line end, which an "
                "input file\ncannot refer to.  Choose Included geometry or rename\nthe geometry "
                "file.\n",
                shown_bytes(m.geom_file_name).c_str());
        tell(f, r, {3, kProblem, text});
        return r;
    }
    // This is information, not a refusal: the save goes on to the basis check afterwards.
    if (m.geom_mode == 1)
        tell(f, r,
             {0, "Standalone Input File",
              "A standalone input file (hardcoded geometry) is not\nassociated with the geometry "
              "(.vlb) file on which\nit is based.  To launch a VEL job with this input\nfile go "
              "to:\n\n     Calculation->Job Input->Browse\n\nand select this input file. Then:\n\n"
              "     Calculation->Submit Job\n"});
    const std::string &text = f.preview;
    // Looks at the preview rather than m.basis, because typed text may name a basis the model
    // lacks, and the preview is what gets written.
    if (m.input_style == 0 && !deck_names_basis(text)) {
        tell(f, r, {3, kProblem, "Please specify a basis set."});
        return r;
    }
    std::string data = text + "\n";
    if (write_file_atomic(r.deck_path.c_str(), data.data(), data.size()) != 1) {
        // Nothing is listed for a deck that was not written, and the form stays
        // open with the user's work.
        std::string msg;
        appendf(msg, "Unable to open %s for writting.", shown_bytes(r.deck_path).c_str());
        tell(f, r, {3, kProblem, msg});
        return r;
    }
    r.written = true;
    // The list takes the build file's path with its last extension replaced: "/w/mol.vlb" gives
    // "/w/mol.ils". The deck is entered by its bare name. If that fails, the message is shown, but
    // the written deck stays and the program still ends.
    if (m.geom_mode == 0 && files.has_vlb) {
        std::string list = files.vlb_file;
        size_t dot = list.rfind('.');
        if (dot != std::string::npos) list.resize(dot);
        list += ".ils";
        std::string why;
        if (!enter_in_job_list(list, name, why)) {
            std::string msg;
            appendf(msg, "Unable to add %s to the job list %s.", shown_bytes(name).c_str(),
                    shown_bytes(list).c_str());
            if (!why.empty()) appendf(msg, "\nThe list there is not read: %s.", why.c_str());
            tell(f, r, {3, kProblem, msg});
        }
    }
    r.end_program = true;
    return r;
}

}  // namespace quickdeck
