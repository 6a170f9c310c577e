// The builder window driven as a new user drives it: elements from the
// palette inserted by clicks at the atoms' projected pixels, hydrogens
// filled from the menu, the quick UFF run through the suite's GEOMRELAX
// under its progress dialog, Undo and Redo of the run, Save and Open of the
// build file. The molecule is checked by RDKit's reading of the saved file,
// the geometry against GEOMRELAX run alone on the same input, the pixels
// against positions projected here (not by the project's camera code).
#include "velmol/builder/gtk/tests/builder_gui_util.h"
#include "velmol/builder/gtk/builder_ui.h"
#include "velmol/core/gtk/tests/typed_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/core/topology.h"
#include "velmol/core/typing.h"

#include <cerrno>
#include <fstream>

namespace {

TEST_F(window_fixture, MainRoadEthanolOptimisedSavedAndReopened)
{
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "VELMol: untitled");
    GtkWidget *undo_button = button(window, "Undo");
    ASSERT_NE(undo_button, nullptr);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(undo_button));

    // carbon, placed in empty space with the Add tool
    element("C");
    tool("Add/Attach/Connect");
    EXPECT_EQ(m()->build->tool, 3);
    click(area(), 120, 140);
    ASSERT_EQ(m()->nr_atoms, 5);
    EXPECT_EQ(count(m(), 5), 1);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(undo_button));
    // a second carbon on one of its open valences, then an oxygen
    ASSERT_EQ(click_valence(), 8);
    element("O");
    EXPECT_STREQ(builder_status_text(window), "Element O");
    {
        // over an open valence the oxygen can attach to: the A cursor
        double x, y;
        ASSERT_GE(clear_valence(window, &x, &y), 0);
        hover(area(), x, y);
        GdkCursor *c = gdk_window_get_cursor(window->window);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(gdk_cursor_get_cursor_type(c), GDK_CURSOR_IS_PIXMAP);
        // and over empty space the Add tool's own
        hover(area(), 3, 3);
    }
    ASSERT_EQ(click_valence(), 9);
    EXPECT_EQ(count(m(), 5), 2);
    EXPECT_EQ(count(m(), 7), 1);

    // the oxygen is drawn red where this test's projection puts it
    {
        int o = -1;
        for (int i = 0; i < m()->nr_atoms; ++i)
            if (m()->atom_type[i] == 7) o = i;
        double x, y;
        project(builder_view_of(window), area(), m()->atom_coords[o], &x, &y);
        std::string shot = scratch_dir() + "/oxygen.jpg";
        ASSERT_TRUE(builder_capture_now(window, shot.c_str()));
        rgb c = pixel_of(shot, (int)x, (int)y);
        EXPECT_GT(c.r, 120) << x << "," << y;
        EXPECT_LT(c.g, c.r / 2 + 20);
        rgb corner = pixel_of(shot, 2, 2);
        EXPECT_NEAR(corner.r, (int)(program_config().builder_RGB[0] * 255), 12);
    }

    menu("/Build/Hydrogen Fill");
    ASSERT_EQ(count(m(), ELEM_OO), 0);
    ASSERT_EQ(count(m(), 0), 6);
    ASSERT_EQ(m()->nr_bonds, 8);

    // GEOMRELAX alone on the input the run hands it
    std::string input = scratch_dir() + "/ethanol.relax";
    {
        int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(uff_output(m(), fd), 1);
        close(fd);
    }
    std::vector<double> alone = geomrelax_alone(input);
    ASSERT_EQ(alone.size(), 27u);
    std::vector<double> before = coords(m());

    ASSERT_EQ(call_optimizer_window(window), 1);
    EXPECT_TRUE(builder_optimizer_running(window));
    ASSERT_TRUE(loop_until([&] { return !builder_optimizer_running(window); }));
    EXPECT_NE(std::strstr(builder_status_text(window), "Done in "), nullptr) << builder_status_text(window);
    EXPECT_NE(std::strstr(builder_status_text(window), " E="), nullptr);
    std::vector<double> after = coords(m());
    for (double &v : after) v *= BOHR;
    EXPECT_LT(max_diff(after, alone), 0.01);
    EXPECT_GT(max_diff(after, std::vector<double>(before.begin(), before.end())), 0.01);

    // Undo gives back the geometry the run started from (centred), Redo the optimised one
    menu("/Edit/Undo");
    EXPECT_LT(max_diff(centred(coords(m())), centred(before)), 1e-6);
    menu("/Edit/Redo");
    std::vector<double> redone = coords(m());
    for (double &v : redone) v *= BOHR;
    EXPECT_LT(max_diff(redone, alone), 0.01);

    // saved as a build file and opened again
    std::string path = scratch_dir() + "/ethanol.vlb";
    ASSERT_EQ(builder_save_file(window, path.c_str()), 1);
    EXPECT_EQ(m()->build->modified, 0);
    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(window))), "VELMol: " + path);
    std::string smiles =
        run("/usr/bin/python3 " + shell_quote(VEL_SOURCE_DIR "/tools/fixtures/vlb_smiles.py") + " " +
            shell_quote(path.c_str()));
    EXPECT_EQ(smiles, "CCO\n");
    menu("/File/New");
    EXPECT_EQ(m()->nr_atoms, 0);
    ASSERT_EQ(builder_open_file(window, path.c_str()), 1);
    ASSERT_EQ(m()->nr_atoms, 9);
    EXPECT_EQ(m()->nr_bonds, 8);
    std::vector<double> reread = coords(m());
    for (double &v : reread) v *= BOHR;
    EXPECT_LT(max_diff(reread, alone), 0.01);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(undo_button));
}

// Propanal made by hand in Unrestricted mode: an open valence of propane's
// end carbon replaced by an oxygen, the C-O bond made double with the Bond
// Order tool (Progressive), one of the carbon's open valences deleted, the
// rest filled with hydrogens. The carbonyl carbon is then typed C_2, and the
// quick UFF run keeps it planar (angles computed here from the
// coordinates).
TEST_F(window_fixture, HandMadeCarbonylStaysPlanarInTheQuickRun)
{
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 120, 140);
    ASSERT_EQ(m()->nr_atoms, 5);
    ASSERT_EQ(click_valence(), 8);
    ASSERT_EQ(click_valence(), 11);
    ASSERT_EQ(count(m(), 5), 3);
    menu("/Build/Mode/Unrestricted");

    auto carbons_on = [&](int atom) {
        int n = 0;
        for (int j = 0; j < m()->nr_bonds; ++j) {
            int a = m()->bonds[j][0], b = m()->bonds[j][1];
            if (a == atom && m()->atom_type[b] == 5) ++n;
            if (b == atom && m()->atom_type[a] == 5) ++n;
        }
        return n;
    };
    auto neighbours = [&](int atom) {
        std::vector<int> v;
        for (int j = 0; j < m()->nr_bonds; ++j) {
            if (m()->bonds[j][0] == atom) v.push_back(m()->bonds[j][1]);
            if (m()->bonds[j][1] == atom) v.push_back(m()->bonds[j][0]);
        }
        return v;
    };
    auto pixel = [&](const double *p, double *x, double *y) {
        project(builder_view_of(window), area(), p, x, y);
    };
    // The open valence of the given carbon (any end carbon when -1) whose
    // pixel lies farthest from every other atom's.
    auto clearest_valence_on = [&](int carbon, double *px, double *py) {
        int best = -1;
        double best_gap = -1;
        for (int i = 0; i < m()->nr_atoms; ++i) {
            if (m()->atom_type[i] != ELEM_OO) continue;
            int c = neighbours(i)[0];
            if (carbon >= 0 ? c != carbon : carbons_on(c) != 1) continue;
            double x, y;
            pixel(m()->atom_coords[i], &x, &y);
            double gap = 1e9;
            for (int j = 0; j < m()->nr_atoms; ++j) {
                if (j == i) continue;
                double u, v;
                pixel(m()->atom_coords[j], &u, &v);
                gap = std::min(gap, std::hypot(u - x, v - y));
            }
            if (gap > best_gap) {
                best_gap = gap;
                best = i;
                *px = x;
                *py = y;
            }
        }
        return best;
    };

    double x, y;
    int oo = clearest_valence_on(-1, &x, &y);
    ASSERT_GE(oo, 0);
    const int c = neighbours(oo)[0];
    element("O");
    tool("Replace");
    click(area(), x, y);
    ASSERT_EQ(m()->atom_type[oo], 7);
    const int o = oo;

    tool("Bond Order");
    {
        double mid[3];
        for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (m()->atom_coords[c][k] + m()->atom_coords[o][k]);
        pixel(mid, &x, &y);
        click(area(), x, y);
    }
    const int co = get_bond_number(c, o, m()->bonds, m()->nr_bonds);
    ASSERT_GE(co, 0);
    ASSERT_EQ(m()->bonds[co][2], BOND_DOUBLE);

    tool("Delete Valence");
    ASSERT_GE(clearest_valence_on(c, &x, &y), 0);
    const int before = m()->nr_atoms;
    click(area(), x, y);
    ASSERT_EQ(m()->nr_atoms, before - 1);
    menu("/Build/Hydrogen Fill");
    ASSERT_EQ(count(m(), ELEM_OO), 0);
    ASSERT_EQ(count(m(), 0), 6);
    ASSERT_EQ(count(m(), 7), 1);
    // numbers may have moved with the deletion: the carbonyl by its oxygen
    int oxygen = -1;
    for (int i = 0; i < m()->nr_atoms; ++i)
        if (m()->atom_type[i] == 7) oxygen = i;
    const int carbonyl = neighbours(oxygen)[0];
    ASSERT_EQ(neighbours(carbonyl).size(), 3u);
    EXPECT_STREQ(uff_config_name[m()->uff_type[carbonyl]], uff_config_name[10]);       // C_2
    EXPECT_STREQ(uff_config_name[m()->uff_type[oxygen]], uff_config_name[19]);         // O_2
    EXPECT_STREQ(sybyl_config_name[m()->sybyl_type[carbonyl]], sybyl_config_name[2]);  // C.2
    EXPECT_STREQ(sybyl_config_name[m()->sybyl_type[oxygen]], sybyl_config_name[9]);    // O.2

    ASSERT_EQ(call_optimizer_window(window), 1);
    ASSERT_TRUE(loop_until([&] { return !builder_optimizer_running(window); }));
    EXPECT_NE(std::strstr(builder_status_text(window), "Done in "), nullptr) << builder_status_text(window);
    // the three angles at the carbonyl carbon add up to a full turn
    std::vector<int> nb = neighbours(carbonyl);
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double *p0 = m()->atom_coords[carbonyl], *a = m()->atom_coords[nb[i]],
                     *b = m()->atom_coords[nb[(i + 1) % 3]];
        double u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = a[k] - p0[k];
            v[k] = b[k] - p0[k];
        }
        double cosang =
            (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) /
            std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        sum += std::acos(cosang) * 180 / M_PI;
    }
    EXPECT_GT(sum, 359.0) << sum;
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += std::pow(m()->atom_coords[carbonyl][k] - m()->atom_coords[oxygen][k], 2);
    EXPECT_LT(std::sqrt(d2) * BOHR, 1.26);
}

// An optimizer that stops after three cycles without its final block: the
// run is a failure, and the molecule keeps the geometry it had.
TEST_F(window_fixture, FailedQuickRunChangesNoCoordinates)
{
    std::string script = scratch_dir() + "/three cycles.sh";
    {
        FILE *f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "#!/bin/sh\ncat >/dev/null\n"
            "for c in 1 2 3; do echo \"**  $c  Energy:    -1.000000000   RMSG: 0.10000\";\n"
            "for a in 1 2 3 4 5; do echo '@    9.0000000000    9.0000000000    9.0000000000'; done; done\n",
            f);
        std::fclose(f);
        chmod(script.c_str(), 0755);
    }
    const std::string saved = program_config().optimizer_uff_path;
    program_config().optimizer_uff_path = script.c_str();
    m()->build->display->opt_display = 1;  // every cycle is shown
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 200, 200);
    menu("/Build/Hydrogen Fill");
    ASSERT_EQ(m()->nr_atoms, 5);
    std::vector<double> before = coords(m());
    ASSERT_EQ(call_optimizer_window(window), 1);
    ASSERT_TRUE(loop_until([&] { return !builder_optimizer_running(window); }));
    program_config().optimizer_uff_path = saved;
    EXPECT_LT(max_diff(coords(m()), before), 1e-9);
    EXPECT_NE(std::strstr(builder_status_text(window), "failed"), nullptr) << builder_status_text(window);
    // the box names the last cycle that came
    pump();
    ASSERT_TRUE(loop_until(
        [&] {
            close_boxes(window);
            return !boxes_seen.empty() && boxes_seen.back().find("last cycle 3") != std::string::npos;
        },
        30));
    // the run's failure box is up; close every message box it left
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l; l = l->next)
        if (GTK_WIDGET(l->data) != window && GTK_IS_DIALOG(l->data)) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(all);
    pump();
}

}  // namespace

namespace {

std::string bar_text(GtkWidget *window, const char *key)
{
    GtkWidget *bar = GTK_WIDGET(g_object_get_data(G_OBJECT(window), key));
    if (!bar) return "no bar " + std::string(key);
    return gtk_label_get_text(GTK_LABEL(GTK_STATUSBAR(bar)->label));
}

void press_box(GtkWidget *window, const char *key)
{
    GtkWidget *box = gtk_widget_get_parent(GTK_WIDGET(g_object_get_data(G_OBJECT(window), key)));
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(box->window));
    ev->button.send_event = TRUE;
    ev->button.button = 1;
    gboolean handled = FALSE;
    g_signal_emit_by_name(box, "button-press-event", ev, &handled);
    gdk_event_free(ev);
    pump();
}

}  // namespace

// The status line follows the tool and the modes; its boxes turn the modes
// over; the build mode and the force field decide the tools and elements
// offered.
TEST_F(window_fixture, StatusLineModesAndElementSets)
{
    EXPECT_EQ(bar_text(window, "status_tool"), " DEFAULT ");
    EXPECT_EQ(bar_text(window, "status_ffld"), " FF: Universal ");
    tool("Bond Length");
    EXPECT_EQ(bar_text(window, "status_tool"), " BOND LENGTH ");
    EXPECT_EQ(bar_text(window, "status_bar"),
              " [LMB] over a bond + [DRAG], double click to set,  [SHIFT] + double click for default");

    const int torsion = m()->build->display->torsion_mode;
    press_box(window, "status_torsion");
    EXPECT_EQ(m()->build->display->torsion_mode, !torsion);
    EXPECT_EQ(bar_text(window, "status_torsion"), torsion ? " Torsion: Manual " : " Torsion: Auto ");
    const int selection = m()->build->display->selection_mode;
    press_box(window, "status_select");
    EXPECT_EQ(m()->build->display->selection_mode, !selection);

    GtkWidget *replace = button(window, "Replace");
    ASSERT_NE(replace, nullptr);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(replace));
    EXPECT_EQ(bar_text(window, "status_mode"), " RESTRICTED ");
    press_box(window, "status_mode");  // its information box is answered
    EXPECT_EQ(m()->build->display->build_mode, 1);
    EXPECT_EQ(bar_text(window, "status_mode"), " UNRESTRICTED ");
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(replace));
    ASSERT_EQ(boxes_seen.size(), 1u);
    EXPECT_NE(boxes_seen[0].find("Unrestricted Mode: Arbitrary bonding enabled."), std::string::npos);
    press_box(window, "status_mode");
    EXPECT_EQ(m()->build->display->build_mode, 0);
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(replace));

    // Restricted with Sybyl 5.2: only the Sybyl elements
    press_box(window, "status_ffld");
    EXPECT_EQ(m()->ffld, 0);
    EXPECT_EQ(bar_text(window, "status_ffld"), " FF: Sybyl5.2 ");
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(button(window, "C")));
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(button(window, "Br")));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(button(window, "He")));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(button(window, "Fe")));
    press_box(window, "status_ffld");
    EXPECT_EQ(m()->ffld, 1);
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(button(window, "Fe")));
}

namespace {

// The entry in the table row of the label.
GtkWidget *entry_after(GtkWidget *window, const char *label)
{
    std::vector<GtkWidget *> kids;
    GtkWidget *table = nullptr;
    GList *l0 = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
    for (GList *l = l0; l; l = l->next)
        if (GTK_IS_TABLE(l->data)) table = GTK_WIDGET(l->data);
    g_list_free(l0);
    if (!table) return nullptr;
    int row = -1;
    for (GList *l = GTK_TABLE(table)->children; l; l = l->next) {
        GtkTableChild *c = static_cast<GtkTableChild *>(l->data);
        if (GTK_IS_LABEL(c->widget) && std::strcmp(gtk_label_get_text(GTK_LABEL(c->widget)), label) == 0)
            row = c->top_attach;
    }
    for (GList *l = GTK_TABLE(table)->children; l; l = l->next) {
        GtkTableChild *c = static_cast<GtkTableChild *>(l->data);
        if (GTK_IS_ENTRY(c->widget) && (int)c->top_attach == row) return c->widget;
    }
    return nullptr;
}

}  // namespace

// The option windows store what the user types: the optimisation entries at
// once (the step count and the animation update never below 1), the torsion
// window on Close, clamped.
TEST_F(window_fixture, OptionWindows)
{
    menu("/Optimize/Options");
    GtkWidget *w = visible_toplevel("Optimization Options");
    ASSERT_NE(w, nullptr);
    GtkWidget *steps = entry_after(w, "Steps:");
    ASSERT_NE(steps, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(steps)), "500");
    gtk_entry_set_text(GTK_ENTRY(steps), "120");
    EXPECT_EQ(m()->build->display->opt_cycles, 120);
    guitest::leave_field(steps);  // 120 is the value from before the next edit
    // a text that is no count a run can take changes nothing, and the entry
    // says why until its text is one
    auto tip = guitest::tooltip_text;
    for (const char *refused : {"", "1e308", "nan", "0"}) {
        gtk_entry_set_text(GTK_ENTRY(steps), refused);
        EXPECT_EQ(m()->build->display->opt_cycles, 120) << refused;
        EXPECT_EQ(tip(steps), "Steps must be a number from 1 to 1000000. The value in force stays 120.")
            << refused;
    }
    gtk_entry_set_text(GTK_ENTRY(steps), "121");
    EXPECT_EQ(m()->build->display->opt_cycles, 121);
    EXPECT_EQ(tip(steps), "");
    GtkWidget *every = entry_after(w, "Optimization Animation update:");
    ASSERT_NE(every, nullptr);
    const int was = m()->build->display->opt_display;
    gtk_entry_set_text(GTK_ENTRY(every), "0");
    EXPECT_EQ(m()->build->display->opt_display, was);
    gtk_button_clicked(GTK_BUTTON(button(w, "Calculate Hessian")));
    EXPECT_EQ(m()->build->display->opt_hessian, 1);
    gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
    pump();
    EXPECT_EQ(visible_toplevel("Optimization Options"), nullptr);

    menu("/Build/Torsion Options");
    w = visible_toplevel("Torsion Optimization Options");
    ASSERT_NE(w, nullptr);
    GtkWidget *step = entry_after(w, "Degree Step:");
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(step)), "15.00");
    // a step that is no number keeps the window open with its message
    gtk_entry_set_text(GTK_ENTRY(step), "1e308");
    boxes_seen.clear();
    gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
    pump();
    ASSERT_EQ(boxes_seen.size(), 1u);
    EXPECT_NE(boxes_seen[0].find("The degree step must be a number from -1000000 to 1000000."),
              std::string::npos)
        << boxes_seen[0];
    EXPECT_DOUBLE_EQ(m()->build->display->tor_step, 15.0);
    ASSERT_NE(visible_toplevel("Torsion Optimization Options"), nullptr);
    gtk_entry_set_text(GTK_ENTRY(step), "0.1");
    EXPECT_DOUBLE_EQ(m()->build->display->tor_step, 15.0);  // only Close stores
    gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
    pump();
    EXPECT_DOUBLE_EQ(m()->build->display->tor_step, 0.5);
    EXPECT_EQ(visible_toplevel("Torsion Optimization Options"), nullptr);
}

namespace {

// What a field that acts on every keystroke holds, as this test reads the
// rule: a whole number (counts: digits only) within the field's range is
// taken, anything else leaves the value from before the edit.
struct option_field {
    const char *label;
    bool count;
    double lo, hi;
    const char *input_key;  // its line in the optimizer's input, or none
};

bool field_takes(const option_field &f, const std::string &text, double *v)
{
    const char *s = text.c_str();
    char *end = nullptr;
    errno = 0;
    const double x = f.count ? (double)std::strtoll(s, &end, 10) : std::strtod(s, &end);
    if (end == s || *end || errno == ERANGE || !std::isfinite(x)) return false;
    if (f.count && text.find_first_not_of("+-0123456789") != std::string::npos) return false;
    if (!(x >= f.lo && x <= f.hi)) return false;
    *v = x;
    return true;
}

// The line of the optimizer's input the run is handed, for key.
std::string relax_input_line(bmodel *m, const char *key)
{
    const std::string path = scratch_dir() + "/typed.relax";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(uff_output(m, fd), 1);
    close(fd);
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(std::string(key) + " ", 0) == 0) return line;
    return "";
}

}  // namespace

// Every Optimization Options entry, each text typed key by key after a
// value was typed and the field left: the optimizer's input (what Optimize
// hands the run) holds the value of the text shown as accepted, and a
// refused text (red, its tooltip saying which value stays) leaves the one
// from before the edit, never that of a prefix like "1e3". A run after
// "1e308" in Steps runs its 500 steps to the end.
TEST_F(window_fixture, OptionEntriesTypedKeyByKeyHoldTheValueShownAsAccepted)
{
    menu("/Optimize/Options");
    GtkWidget *w = visible_toplevel("Optimization Options");
    ASSERT_NE(w, nullptr);
    const double most = 1000000;
    const option_field fields[] = {{"Steps:", true, 1, most, "$nsteps"},
                                   {" Print Flag:", true, -most, most, "$print"},
                                   {" GTOL:", false, 0, most, "$gtol"},
                                   {"ETOL:", false, 0, most, "$etol"},
                                   {"Optimization Animation update:", true, 1, most, nullptr}};
    for (const option_field &f : fields) {
        GtkWidget *e = entry_after(w, f.label);
        ASSERT_NE(e, nullptr) << f.label;
        std::vector<std::string> texts(std::begin(guitest::typed_texts), std::end(guitest::typed_texts));
        texts.push_back("1e3");
        texts.push_back("25");
        for (const std::string &typed : texts) {
            SCOPED_TRACE(std::string(f.label) + " " + typed);
            guitest::type_keys(e, "7");
            guitest::leave_field(e);
            guitest::type_keys(e, typed);
            const std::string shown = gtk_entry_get_text(GTK_ENTRY(e));
            EXPECT_EQ(shown, typed);
            double v = 7;
            const bool taken = field_takes(f, shown, &v);
            EXPECT_EQ(guitest::tooltip_text(e).empty(), taken) << guitest::tooltip_text(e);
            if (!taken) {
                EXPECT_NE(guitest::tooltip_text(e).find("The value in force stays 7."), std::string::npos);
            }
            char line[64];
            if (f.input_key && std::string(f.input_key) == "$nsteps")
                std::snprintf(line, sizeof line, "$nsteps %d", (int)v + 1);
            else if (f.count)
                std::snprintf(line, sizeof line, "%s %d", f.input_key ? f.input_key : "", (int)v);
            else
                std::snprintf(line, sizeof line, "%s %f", f.input_key, (double)(float)v);
            if (f.input_key) {
                EXPECT_EQ(relax_input_line(m(), f.input_key), line);
            } else {
                EXPECT_EQ(m()->build->display->opt_display, (int)v);
            }
        }
        guitest::type_keys(e, f.count ? "500" : "0.001");
        guitest::leave_field(e);
    }
    guitest::type_keys(entry_after(w, "Steps:"), "1e308");
    gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
    pump();
    EXPECT_EQ(m()->build->display->opt_cycles, 500);

    // methane from a click, optimised with the steps in force
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 120, 140);
    ASSERT_EQ(m()->nr_atoms, 5);
    ASSERT_EQ(call_optimizer_window(window), 1);
    ASSERT_TRUE(loop_until([&] { return !builder_optimizer_running(window); }));
    EXPECT_NE(std::strstr(builder_status_text(window), "Done in "), nullptr) << builder_status_text(window);
}

// The van der Waals cutoff of Force Field Options and the torsion window's
// two entries (read on Close) under the same texts.
TEST_F(window_fixture, CutoffAndTorsionEntriesTypedKeyByKeyHoldTheValueShownAsAccepted)
{
    const option_field cutoff{"van der Waals Cutoff:", false, 0, 1000000, "$vdwc"};
    for (const char *typed : guitest::typed_texts) {
        SCOPED_TRACE(typed);
        menu("/Optimize/Force Field/Options");
        GtkWidget *w = visible_toplevel("Force Field Options");
        ASSERT_NE(w, nullptr);
        GtkWidget *e = guitest::entry_inside(w);
        ASSERT_NE(e, nullptr);
        guitest::type_keys(e, "7.5");
        guitest::leave_field(e);
        guitest::type_keys(e, typed);
        const std::string shown = gtk_entry_get_text(GTK_ENTRY(e));
        double v = 7.5;
        const bool taken = field_takes(cutoff, shown, &v);
        EXPECT_EQ(guitest::tooltip_text(e).empty(), taken) << shown;
        char line[64];
        std::snprintf(line, sizeof line, "$vdwc %f", (double)(float)v);
        EXPECT_EQ(relax_input_line(m(), "$vdwc"), line);
        gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
        pump();

        menu("/Build/Torsion Options");
        w = visible_toplevel("Torsion Optimization Options");
        ASSERT_NE(w, nullptr);
        for (const char *label : {"Degree Step:", "van der Waals Cutoff:"}) {
            GtkWidget *t = entry_after(w, label);
            ASSERT_NE(t, nullptr) << label;
            const float was_step = m()->build->display->tor_step, was_cut = m()->build->display->tor_cutoff;
            guitest::type_keys(t, typed);
            boxes_seen.clear();
            gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
            pump();
            // none of the texts is a number the window takes: a box, nothing stored
            ASSERT_EQ(boxes_seen.size(), 1u) << label;
            EXPECT_EQ(m()->build->display->tor_step, was_step);
            EXPECT_EQ(m()->build->display->tor_cutoff, was_cut);
            guitest::type_keys(t, label[0] == 'D' ? "15.00" : "10.00");
        }
        gtk_button_clicked(GTK_BUTTON(button(w, "  Close  ")));
        pump();
        EXPECT_EQ(visible_toplevel("Torsion Optimization Options"), nullptr);
    }
}

TEST_F(window_fixture, TheWindowOpensWithinTheScreen)
{
    GdkScreen *screen = gtk_window_get_screen(GTK_WINDOW(window));
    int x = 0, y = 0;
    gdk_window_get_origin(window->window, &x, &y);
    EXPECT_LE(x + window->allocation.width, gdk_screen_get_width(screen));
    EXPECT_LE(y + window->allocation.height, gdk_screen_get_height(screen));
    // the upper toolbar is all there, scrolled when the screen is narrow
    GtkWidget *undo = builder_toolbar_widget(window, "Undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(undo));
    // each command once
    std::vector<GtkWidget *> all;
    collect(gtk_widget_get_parent(undo), &all);
    int symmetry = 0;
    for (GtkWidget *w : all) {
        const char *l = gtk_button_get_label(GTK_BUTTON(w));
        symmetry += l && std::strcmp(l, "Check Symmetry") == 0;
    }
    EXPECT_EQ(symmetry, 1);
}

namespace {

const char *tip_of(GtkWidget *w)
{
    GtkTooltipsData *t = gtk_tooltips_data_get(w);
    return t && t->tip_text ? t->tip_text : "";
}

// At the newest step there is nothing to redo: the Redo button and item
// are insensitive and the tooltip keeps what it said (the toolbar's own
// word, or the step last offered), never a step of kind 0.
TEST_F(window_fixture, RedoIsInsensitiveAtTheNewestStep)
{
    GtkWidget *undo = button(window, "Undo"), *redo = button(window, "Redo");
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    GtkWidget *redo_item = gtk_item_factory_get_widget(builder_item_factory, "/Edit/Redo");
    ASSERT_NE(redo_item, nullptr);
    auto newest = [&](const char *where, const char *tip) {
        EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(redo)) << where;
        EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(redo_item)) << where;
        EXPECT_STREQ(tip_of(redo), tip) << where;
    };
    newest("at the start", "Redo");
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 120, 140);
    ASSERT_EQ(m()->nr_atoms, 5);
    newest("after an insert", "Redo");
    click(area(), 380, 360);
    ASSERT_EQ(m()->nr_atoms, 10);
    menu("/Edit/Undo");
    ASSERT_EQ(m()->nr_atoms, 5);
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(redo));
    EXPECT_STREQ(tip_of(redo), "Redo Insert");
    EXPECT_STREQ(tip_of(undo), "Undo Insert");
    menu("/Edit/Redo");
    ASSERT_EQ(m()->nr_atoms, 10);
    newest("after a redo", "Redo Insert");
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(undo));
    EXPECT_STREQ(tip_of(undo), "Undo Insert");
    // down to the base: Undo names kind 0 and goes insensitive
    menu("/Edit/Undo");
    menu("/Edit/Undo");
    ASSERT_EQ(m()->nr_atoms, 0);
    EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(undo));
    EXPECT_STREQ(tip_of(undo), "Undo Undefined");
    EXPECT_STREQ(tip_of(redo), "Redo Insert");
}

// Exposes of one widget with nothing more to come (count 0), counted ahead
// of the widget's own handler, which ends the emission.
struct expose_count {
    GtkWidget *widget;
    int frames;
};
gboolean count_expose(GSignalInvocationHint *, guint n, const GValue *values, gpointer data)
{
    auto *c = static_cast<expose_count *>(data);
    if (n < 2 || g_value_peek_pointer(&values[0]) != c->widget) return TRUE;
    const GdkEvent *e = static_cast<const GdkEvent *>(g_value_get_boxed(&values[1]));
    if (e && e->type == GDK_EXPOSE && e->expose.count == 0) c->frames++;
    return TRUE;
}

TEST_F(window_fixture, MotionsOfOneTurnDrawOneFrameForTheNewestPointer)
{
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 250, 250);
    ASSERT_EQ(count(m(), 5), 1);
    double vx, vy;
    const int valence = clear_valence(window, &vx, &vy);
    ASSERT_GE(valence, 0);
    pump();
    ASSERT_EQ(m()->build->insert_atom, -1);

    expose_count seen{area(), 0};
    const guint signal = g_signal_lookup("expose-event", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(signal, 0, count_expose, &seen, nullptr);
    // the pointer crosses an empty corner and ends on an open valence, all
    // its motions queued before the main loop runs
    const int N = 20;
    for (int i = 0; i < N; ++i) {
        GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
        ev->motion.window = GDK_WINDOW(g_object_ref(area()->window));
        ev->motion.send_event = TRUE;
        ev->motion.x = i + 1 < N ? 20 + 3 * i : vx;
        ev->motion.y = i + 1 < N ? 30 : vy;
        gdk_event_put(ev);
        gdk_event_free(ev);
    }
    pump();
    g_signal_remove_emission_hook(signal, hook);
    EXPECT_EQ(seen.frames, 1);
    // the frame shows the last motion: the ring of the valence it ends on
    EXPECT_EQ(m()->build->insert_atom, valence);
}

// Undo is announced through the window's document with what it changed:
// with nothing to undo no new picture is asked for, an Undo that takes
// atoms away asks once, and the Undo button follows by the same route.
TEST_F(window_fixture, UndoAsksForAPictureOnlyWhenItChangedTheMolecule)
{
    document *doc = document_of(window);
    ASSERT_NE(doc, nullptr);
    int pictures = 0;
    int id = doc->subscribe(DOC_MAIN_VIEW, [&](unsigned) { pictures++; });
    GtkWidget *undo = button(window, "Undo");
    ASSERT_NE(undo, nullptr);
    menu("/Edit/Undo");
    EXPECT_EQ(pictures, 0) << "nothing to undo";
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 120, 140);
    ASSERT_EQ(m()->nr_atoms, 5);
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(undo));
    pictures = 0;
    menu("/Edit/Undo");
    ASSERT_EQ(m()->nr_atoms, 0);
    EXPECT_EQ(pictures, 1);
    EXPECT_FALSE(GTK_WIDGET_IS_SENSITIVE(undo));
    doc->unsubscribe(id);
}

}  // namespace
