// The info text, its toggles and the symmetry check.
#include "velmol/viewer/info_window.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velmol/core/gtk/child_run.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/ext_inputs.h"
#include "velmol/core/internal.h"
#include "velmol/core/job_files.h"
#include "velmol/core/topology.h"

namespace velmol {

namespace {

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

bool valid_atom(const model *m, int a) { return a >= 0 && a < m->nr_atoms; }

bool valid_bond(const model *m, int b)
{
    return b >= 0 && b < m->nr_bonds && valid_atom(m, m->bonds[b][0]) &&
           valid_atom(m, m->bonds[b][1]);
}

// Element symbol without its blank, first letter in capitals.
std::string symbol(const model *m, int atom)
{
    int t = m->atom_type ? m->atom_type[atom] : -1;
    std::string s = (t >= 0 && t < 113) ? config_name[t] : "XX";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (!s.empty()) s[0] = (char)std::toupper((unsigned char)s[0]);
    return s;
}

std::string formula(const model *m)
{
    char buf[512] = "";
    if (m->atom_type && m->nr_atoms > 0) auto_fname(m->atom_type, m->nr_atoms, buf, sizeof buf);
    return buf;
}

// The orbital energies the orbital window shows (kind and spin), or null.
const float *shown_energies(const calc_data *c, const disp_opt *d)
{
    int set = d->orb_kind == 1 ? 2 + (d->orb_spin == 1) : d->orb_kind == 2 ? 4 : (d->orb_spin == 1);
    return c->mo_energy[set];
}

std::string atom_heading(const model *m)
{
    const calc_data *c = m->calc_data;
    const disp_opt *d = c ? c->disp_opt : nullptr;
    if (!c || !d) return "\n";
    if (d->orb_sel == -2) return "Electron Density\n";
    if (d->orb_sel == -3) return "Spin Density\n";
    if (d->orb_sel >= 0) {
        const float *e = shown_energies(c, d);
        if (e && d->orb_sel < c->nr_basis)
            return format("Orbital #%d Energy=%lf\n", d->orb_sel + 1, (double)e[d->orb_sel]);
        return format("Orbital #%d\n", d->orb_sel + 1);
    }
    int s = c->scan_cur;
    if (d->history_kind == 2 && c->scan_energy && s >= 0 && s < (int)c->scan_geom_read &&
        s < c->scan_steps)
        return format("Energy=%lf Eh (Potential Scan step # %d)\n", c->scan_energy[s], s + 1);
    s = c->path_cur;
    if (d->history_kind == 1 && c->path_energy && s >= 0 && s < (int)c->path_geom_read &&
        s < c->path_steps)
        return format("Energy=%lf Eh (Reaction Path step # %d)\n", c->path_energy[s], s + 1);
    s = c->opt_cur;
    if (d->history_kind == 0 && c->opt_energy && s >= 0 && s < c->opt_geom_read &&
        s < c->opt_steps)
        return format("Energy=%lf Eh (Geometry Optimziation step # %d)\n", c->opt_energy[s],
                      s + 1);
    if (d->dipole_on)
        return format("Dip. Mom.: [%7.4lf, %7.4lf, %7.4lf] Len = %7.4lf Debyes\n", c->dipole[0],
                      c->dipole[1], c->dipole[2], c->dipole[3]);
    if (d->long_axis_on)
        return format("Mol. Long Axis.: [%7.4lf, %7.4lf, %7.4lf] \n", c->long_axis[0],
                      c->long_axis[1], c->long_axis[2]);
    return format("Final Energy=%lf Eh\n", c->final_energy);
}

std::string atom_form(model *m)
{
    std::string t = format("ATOM#  TYPE     X       Y       Z      [%s]  %d atoms   ",
                           formula(m).c_str(), m->nr_atoms);
    t += atom_heading(m);
    const int *p = m->pick_atoms;
    for (int i = 0; i < 4 && valid_atom(m, p[i]); i++) {
        double x[3];
        displayed_coord(m, p[i], x);
        t += format(" %3d    %2s   %6.3lf  %6.3lf  %6.3lf    ", p[i] + 1, symbol(m, p[i]).c_str(),
                    x[0] * BOHR_TO_ANG, x[1] * BOHR_TO_ANG, x[2] * BOHR_TO_ANG);
        bool next = i < 3 && valid_atom(m, p[i + 1]);
        if (i == 0 && next)
            t += format("Distance    [%3d,%3d]         =%8.4lf A\n", p[0] + 1, p[1] + 1,
                        distance(m, p[0], p[1]) * BOHR_TO_ANG);
        else if (i == 1 && next)
            t += format("Angle       [%3d,%3d,%3d]     =%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1,
                        vel_style_bend(m, p[0], p[1], p[2]));
        else if (i == 2 && next)
            t += format("Torsion     [%3d,%3d,%3d,%3d] =%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1,
                        p[3] + 1, vel_style_torsion(m, p[0], p[1], p[2], p[3]));
        else if (i == 3)
            t += format("OP-Bend     [%3d,%3d,%3d,%3d] =%8.4lf\n", p[0] + 1, p[1] + 1, p[2] + 1,
                        p[3] + 1, outp(m, p[0], p[1], p[2], p[3]));
        else
            t += "\n";
    }
    return t;
}

std::string bond_form(model *m)
{
    std::string t = format("BOND#      ATOMS    TYPE      LENGTH     [%s]\n", formula(m).c_str());
    int b[3] = {m->pick_bonds[0], m->pick_bonds[1], m->pick_bonds[2]};
    if (!valid_bond(m, b[0])) return t;
    for (int i = 0; i < 3 && b[i] != -1 && valid_bond(m, b[i]); i++) {
        int a1 = m->bonds[b[i]][0], a2 = m->bonds[b[i]][1];
        std::string l1 = symbol(m, a1) + std::to_string(a1 + 1);
        std::string l2 = symbol(m, a2) + std::to_string(a2 + 1);
        t += format("%3d    [%4s,%4s]  %-8s  %8.4f A    ", b[i], l1.c_str(), l2.c_str(),
                    bond_order_name(m->bonds[b[i]][2]), distance(m, a1, a2) * BOHR_TO_ANG);
        const int *p = m->pick_atoms;
        if (i == 0 && b[1] != -1 && model_bonds_sel_2_atom_sel(m, b[0], b[1], -1) > 0) {
            t += format("Angle   [%3d,%3d]       =%8.4lf\n", b[0], b[1],
                        vel_style_bend(m, p[0], p[1], p[3]));
        } else if (i == 1 && b[2] != -1 && model_bonds_sel_2_atom_sel(m, b[0], b[1], b[2]) == 2) {
            t += format("Torsion [%3d,%3d,%3d]   =%8.4lf\n", b[0], b[1], b[2],
                        vel_style_torsion(m, p[0], p[1], p[2], p[3]));
        } else if (i == 2 && model_bonds_sel_2_atom_sel(m, b[0], b[1], b[2]) == 2) {
            t += format("OP-Bend [%3d,%3d,%3d]   =%8.4lf\n", b[0], b[1], b[2],
                        outp(m, p[0], p[1], p[2], p[3]));
        } else {
            t += "\n";
        }
    }
    return t;
}

} // namespace

std::string info_text(model *m)
{
    if (!m) return "";
    const calc_data *c = m->calc_data;
    int k = m->pick_nics;
    if (c && c->nics && k >= 0 && k < c->nr_nics && c->nics[k]) {
        return format("NICS POINT      X         Y         Z      [%d NICS points]\n", c->nr_nics) +
               format(" %3d        %8.4lf  %8.4lf  %8.4lf\tAverage= %8.4lf ppm\n", k + 1,
                      c->nics[k][0], c->nics[k][1], c->nics[k][2], c->nics[k][3]);
    }
    if (m->pick_bonds[0] != -1) return bond_form(m);
    return atom_form(m);
}

void set_info_view_text(GtkWidget *view, const std::string &text)
{
    if (!view || !GTK_IS_TEXT_VIEW(view)) return;
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text.c_str(), -1);
}

namespace {

model_data *view_record(GtkWidget *widget)
{
    GtkWidget *top = get_toplevel_widget(widget);
    model_data *md = top ? static_cast<model_data *>(g_object_get_data(G_OBJECT(top), "model_data"))
                         : nullptr;
    if (!md && widget)
        md = static_cast<model_data *>(g_object_get_data(G_OBJECT(widget), "model_data"));
    return md;
}

GtkWidget *window_data(GtkWidget *widget, const char *key)
{
    GtkWidget *top = get_toplevel_widget(widget);
    void *p = top ? g_object_get_data(G_OBJECT(top), key) : nullptr;
    return p ? GTK_WIDGET(p) : nullptr;
}

int widget_active(GtkWidget *w)
{
    if (!w) return 0;
    if (GTK_IS_CHECK_MENU_ITEM(w)) return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w));
    if (GTK_IS_TOGGLE_BUTTON(w)) return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w));
    if (GTK_IS_TOGGLE_TOOL_BUTTON(w))
        return gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(w));
    return 0;
}

void set_active(GtkWidget *w, int on)
{
    if (!w || widget_active(w) == (on != 0)) return;
    if (GTK_IS_CHECK_MENU_ITEM(w))
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), on);
    else if (GTK_IS_TOGGLE_BUTTON(w))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
    else if (GTK_IS_TOGGLE_TOOL_BUTTON(w))
        gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(w), on);
}

info_update_fn builder_update = nullptr;

// One toggle of the menu and the toolbar: from the toolbar the menu item
// follows the button (and its handler does the work); from the menu the
// flag follows the item and the button follows.
void toggle(GtkWidget *widget, guint action, const char *menu_key, const char *button_key,
            int *flag, void (*apply)(GtkWidget *, int))
{
    int on;
    if (action == 1) {
        on = widget_active(widget);
        GtkWidget *item = window_data(widget, menu_key);
        if (item && widget_active(item) != on) {
            set_active(item, on);
            return;
        }
    } else {
        on = widget_active(widget);
        set_active(window_data(widget, button_key), on);
    }
    if (flag) *flag = on;
    if (apply) apply(widget, on);
}

void show_info(GtkWidget *widget, int on)
{
    GtkWidget *shown = window_data(widget, "info_frame");
    if (!shown) shown = window_data(widget, "info_text");
    model_data *md = view_record(widget);
    if (on) {
        if (md && md->model && md->model->build && builder_update)
            builder_update(get_toplevel_widget(widget));
        else
            info_win_update(nullptr, 0, widget);
        if (shown) gtk_widget_show(shown);
    } else if (shown) {
        gtk_widget_hide(shown);
    }
}

void rewrite_heading(GtkWidget *widget, int)
{
    info_win_update(nullptr, 0, widget);
    if (GtkWidget *area = window_data(widget, "glarea")) gtk_widget_queue_draw(area);
}

disp_opt *viewer_options(GtkWidget *widget)
{
    model_data *md = view_record(widget);
    model *m = md ? md->model : nullptr;
    return m && m->calc_data ? m->calc_data->disp_opt : nullptr;
}

} // namespace

void set_builder_info_update(info_update_fn fn) { builder_update = fn; }

void info_win_update(gpointer, guint, GtkWidget *widget)
{
    model_data *md = view_record(widget);
    if (!md || !md->model) return;
    set_info_view_text(window_data(widget, "info_text"), info_text(md->model));
}

void info_win_toggle(gpointer, guint action, GtkWidget *widget)
{
    model_data *md = view_record(widget);
    model *m = md ? md->model : nullptr;
    int *shown_flag = nullptr;
    if (m && m->build && m->build->display)
        shown_flag = &m->build->display->info_win_on;
    else if (m && m->calc_data && m->calc_data->disp_opt)
        shown_flag = &m->calc_data->disp_opt->info_win_on;
    if (!shown_flag) {
        std::fprintf(stderr, "Unable to find model nor build object.\n");
        return;
    }
    toggle(widget, action, "/Window/Info", "Info Window", shown_flag, show_info);
}

namespace {

// The three heading toggles of the viewer differ in their names and flag.
void heading_toggle(GtkWidget *widget, guint action, const char *menu_key, const char *button_key,
                    int disp_opt::*field)
{
    disp_opt *d = viewer_options(widget);
    if (!d) {
        std::fprintf(stderr, "Unable to find model object.\n");
        return;
    }
    toggle(widget, action, menu_key, button_key, &(d->*field), rewrite_heading);
}

} // namespace

void long_axis_toggle(gpointer, guint action, GtkWidget *widget)
{
    heading_toggle(widget, action, "/Display/Molecular Long Axis", "Molecular Long Axis",
                   &disp_opt::long_axis_on);
}

void dipolem_toggle(gpointer, guint action, GtkWidget *widget)
{
    heading_toggle(widget, action, "/Display/Dipole Moment", "Dipole Moment", &disp_opt::dipole_on);
}

void NICS_toggle(gpointer, guint action, GtkWidget *widget)
{
    heading_toggle(widget, action, "/Display/NICS", "Nuclear Independent Chemical Shift",
                   &disp_opt::nics_on);
}

// ---- symmetry check

int parse_symmetry_line(const std::string &line, std::string *group, int *freedom)
{
    if (line.empty() || line[0] != '*' || line.size() < 46) return 0;
    size_t a = line.find_first_not_of(" \t", 13);
    if (a == std::string::npos || a >= 45) return 0;
    size_t b = line.find_first_of(" \t", a);
    std::string g = line.substr(a, (b == std::string::npos ? line.size() : b) - a);
    const char *f = line.c_str() + 45;
    char *end = nullptr;
    long n = std::strtol(f, &end, 10);
    if (end == f) return 0;
    if (group) *group = g;
    if (freedom) *freedom = (int)n;
    return 1;
}

std::string symmetrizer_input(const model *m)
{
    std::string text;
    if (!m) return text;
    FILE *tmp = std::tmpfile();
    if (!tmp) return text;
    sym_output(m, fileno(tmp));
    std::rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
    std::fclose(tmp);
    return text;
}

namespace {

struct symm_run {
    child_run *run;
    GtkWidget *parent;  // weak
    int max_lines;
    int lines;
    int finished;
    guint timer;
    guint exit_poll;
    int exit_waits;
    std::string command;
    symm_done_fn done;
    void *data;
};

void symm_forget(symm_run *s)
{
    if (s->timer) g_source_remove(s->timer);
    if (s->exit_poll) g_source_remove(s->exit_poll);
    if (s->parent)
        g_object_remove_weak_pointer(G_OBJECT(s->parent), reinterpret_cast<gpointer *>(&s->parent));
    delete s;
}

// The answer (or the failure) is shown once; the symmetrizer is not needed
// any more and is ended with what it started.
void symm_finish(symm_run *s, int outcome, const std::string &message)
{
    if (s->finished) return;
    s->finished = 1;
    if (s->run) child_run_free(s->run);
    s->run = nullptr;
    quick_message_with_handle(message.c_str(), "Symmetry", outcome == SYMM_OK ? QM_INFO : QM_ERROR,
                              s->parent);
    if (s->done) s->done(outcome, message, s->data);
    symm_forget(s);
}

const char failed_text[] = "Symmetry operation failed.\n";

std::string not_started_text(const std::string &cmd)
{
    return "Unable to launch symmetrizer:\n" + cmd + "\n";
}

void symm_line(child_run *, const std::string &line, int last, void *p)
{
    symm_run *s = static_cast<symm_run *>(p);
    if (s->finished) return;
    s->lines++;
    if (!line.empty() && line[0] == '*') {
        std::string group;
        int freedom = 0;
        // a cut last line is no answer
        if (!last && parse_symmetry_line(line, &group, &freedom))
            symm_finish(s, SYMM_OK, format("Point Group: %s\nDegrees of Freedom: %d",
                                           group.c_str(), freedom));
        else
            symm_finish(s, SYMM_FAILED, failed_text);
        return;
    }
    if (s->lines >= s->max_lines) symm_finish(s, SYMM_FAILED, failed_text);
}

// After end of output: a shell that could not find the program says so in
// its exit status, which follows shortly from the child watch.
gboolean symm_exit_poll(gpointer p)
{
    symm_run *s = static_cast<symm_run *>(p);
    int status = 0;
    if (child_run_exited(s->run, &status) || ++s->exit_waits > 200) {
        s->exit_poll = 0;
        bool missing = child_run_exited(s->run, &status) && WIFEXITED(status) &&
                       (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 126);
        if (missing)
            symm_finish(s, SYMM_NOT_STARTED, not_started_text(s->command));
        else
            symm_finish(s, SYMM_FAILED, failed_text);
        return FALSE;
    }
    return TRUE;
}

void symm_end(child_run *, int, void *p)
{
    symm_run *s = static_cast<symm_run *>(p);
    if (s->finished) return;
    s->exit_poll = g_timeout_add(10, symm_exit_poll, s);
}

gboolean symm_timeout(gpointer p)
{
    symm_run *s = static_cast<symm_run *>(p);
    s->timer = 0;
    symm_finish(s, SYMM_TIMED_OUT, std::string("The symmetrizer did not answer in time.\n") + failed_text);
    return FALSE;
}

} // namespace

int run_symmetry_check(model *m, GtkWidget *parent, int timeout_ms, symm_done_fn done, void *data)
{
    if (!m) return 0;
    symm_run *s = new symm_run();
    s->parent = get_toplevel_widget(parent);
    if (s->parent)
        g_object_add_weak_pointer(G_OBJECT(s->parent), reinterpret_cast<gpointer *>(&s->parent));
    s->max_lines = m->nr_atoms;
    s->command = program_config().symmetrizer_path;
    s->done = done;
    s->data = data;
    std::string input = symmetrizer_input(m);
    s->run = s->command.empty() ? nullptr
                                : child_run_start(s->command.c_str(), input.c_str(), input.size(),
                                                  symm_line, symm_end, s);
    if (!s->run) {
        symm_finish(s, SYMM_NOT_STARTED, not_started_text(s->command));
        return 0;
    }
    if (s->max_lines <= 0) {
        symm_finish(s, SYMM_FAILED, failed_text);
        return 1;
    }
    s->timer = g_timeout_add(timeout_ms > 0 ? timeout_ms : SYMM_TIMEOUT_MS, symm_timeout, s);
    return 1;
}

void call_symm(gpointer, guint, GtkWidget *widget)
{
    model_data *md = view_record(widget);
    if (!md || !md->model) {
        std::fprintf(stderr, "Unable to find model object.\n");
        return;
    }
    GtkWidget *top = get_toplevel_widget(widget);
    run_symmetry_check(md->model, top, SYMM_TIMEOUT_MS, nullptr, nullptr);
}

} // namespace velmol
