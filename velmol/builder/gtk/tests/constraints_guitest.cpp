// The builder's constraints window driven as a user drives it: atoms picked
// with Control and the left button at their projected pixels, the pending
// row's type and value set, Add, a value typed into a stored row; the
// constraints file and the constrained deck compared with texts made here
// from the file formats; save and reopen; a deleted atom renumbering and
// dropping constraints; Clear All with Cancel and OK; composites.
#include "velmol/builder/gtk/tests/tool_window_util.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/tests/typed_keys.h"
#include "velmol/core/internal.h"
#include "velmol/core/build_files.h"

namespace {

const double A = 1.88972666351;

// Six atoms (Angstrom): 1 a lone carbon far left, 2-3-4-5 a carbon chain
// with a right angle at 3, 6 an oxygen on 2.
const char *const chain_vlb =
    "$ident: VLB (VELMol builder file)\n$coord 1.0\n"
    "  -5.0000000000    0.0000000000    0.0000000000      C  C.3    C_3   \n"
    "   0.0000000000    0.0000000000    0.0000000000      C  C.3    C_3   \n"
    "   1.5000000000    0.0000000000    0.0000000000      C  C.3    C_3   \n"
    "   1.5000000000    1.5000000000    0.0000000000      C  C.3    C_3   \n"
    "   0.7500000000    1.5000000000    1.2990381057      C  C.3    C_3   \n"
    "  -1.2000000000    0.0000000000    0.0000000000      O  O.3    O_3   \n"
    "$connectivity\n2 3 1\n3 4 1\n4 5 1\n2 6 1\n$end\n";

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path);
    out << text;
}

int slot_of(GtkWidget *w)
{
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), velmol::object_key::constr_num));
}

// The plain entry (not a combo's) of a stored row: its value or its factor.
// (Every entry of the table carries its slot.)
GtkWidget *value_entry(GtkWidget *window, int slot)
{
    std::vector<GtkWidget *> all;
    all_widgets(GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::table)), &all);
    for (GtkWidget *w : all)
        if (GTK_IS_ENTRY(w) && !GTK_IS_COMBO(gtk_widget_get_parent(w)) && slot_of(w) == slot) return w;
    return nullptr;
}

// The combo entries of a slot (type, axis or group).
std::vector<GtkWidget *> combo_entries(GtkWidget *window, int slot)
{
    std::vector<GtkWidget *> all, out;
    all_widgets(GTK_WIDGET(g_object_get_data(G_OBJECT(window), velmol::object_key::table)), &all);
    for (GtkWidget *w : all)
        if (GTK_IS_ENTRY(w) && GTK_IS_COMBO(gtk_widget_get_parent(w)) && slot_of(w) == slot) out.push_back(w);
    return out;
}

// The group entry of a slot (it knows the row's type entry), or null.
GtkWidget *group_entry(GtkWidget *window, int slot)
{
    for (GtkWidget *e : combo_entries(window, slot))
        if (g_object_get_data(G_OBJECT(e), velmol::object_key::cmb_t)) return e;
    return nullptr;
}

std::string all_labels(GtkWidget *window)
{
    std::string t;
    labels(window, &t);
    return t;
}

struct constraints_fixture : tool_window_fixture {
    std::string dir, vlb;
    void SetUp() override
    {
        tool_window_fixture::SetUp();
        char tmpl[] = "/tmp/constr_gui_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        vlb = dir + "/chain.vlb";
        write_text(vlb, chain_vlb);
        ASSERT_EQ(builder_open_file(window, vlb.c_str()), 1);
        ASSERT_EQ(m()->nr_atoms, 6);
        pump();
    }
    // A constraint pick: Control and the left button on atom i's pixel.
    void pick(int i)
    {
        double x, y;
        project(builder_view_of(window), area(), m()->atom_coords[i], &x, &y);
        pick_at(x, y);
    }
    void pick_at(double x, double y)
    {
        hover(area(), x, y);
        mouse(area(), GDK_BUTTON_PRESS, x, y, GDK_CONTROL_MASK);
        mouse(area(), GDK_BUTTON_RELEASE, x, y, GDK_CONTROL_MASK | GDK_BUTTON1_MASK);
        pump();
    }
    GtkWidget *constraints() { return visible_toplevel("Optimization Constraints"); }
    GtkWidget *add_button() { return button(constraints(), "Add"); }
    std::string pending_type()
    {
        return gtk_entry_get_text(
            GTK_ENTRY(g_object_get_data(G_OBJECT(add_button()), velmol::object_key::cmb_entry)));
    }
    GtkWidget *pending_value()
    {
        return GTK_WIDGET(g_object_get_data(G_OBJECT(add_button()), velmol::object_key::val_entry));
    }
    void add()
    {
        ASSERT_NE(add_button(), nullptr);
        gtk_button_clicked(GTK_BUTTON(add_button()));
        pump();
    }
    // The deck of the full optimisation as its writer gives it.
    std::string deck()
    {
        std::string path = dir + "/deck.inp";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(constrained_output(m(), fd), 1);
        close(fd);
        return read_text(path);
    }
    // What the deck holds before and after the constraint blocks.
    std::string deck_with(const std::string &blocks)
    {
        std::string t = "%MEM=100\nGEOM=VEL\n";
        char line[200];
        for (int i = 0; i < m()->nr_atoms; ++i) {
            std::snprintf(line, sizeof line, "%s           %10.6lf   %10.6lf   %10.6lf\n",
                          config_elements.config_name[m()->atom_type[i]], m()->atom_coords[i][0] * BOHR,
                          m()->atom_coords[i][1] * BOHR, m()->atom_coords[i][2] * BOHR);
            t += line;
        }
        return t + "OPTImize PRINT=4\n" + blocks + "FFLD=UFF\nJUMP\n";
    }
};

std::string fix_line(int atom, const char *axis)
{
    char t[64];
    std::snprintf(t, sizeof t, "%4d  %s\n", atom, axis);
    return t;
}

std::string constr_line(const char *kind, std::vector<int> atoms, double value)
{
    std::string t;
    char p[64];
    std::snprintf(p, sizeof p, "%-4s ", kind);
    t += p;
    for (int a : atoms) {
        std::snprintf(p, sizeof p, "%-4d ", a);
        t += p;
    }
    std::snprintf(p, sizeof p, "%10.6lf\n", value);
    return t + p;
}

TEST_F(constraints_fixture, PickedConstraintsAreWrittenSavedReopenedAndFollowADeletion)
{
    menu("/Optimize/Constraints");
    ASSERT_NE(constraints(), nullptr);
    EXPECT_NE(all_labels(constraints()).find("for geometry optimization constraints."), std::string::npos);
    EXPECT_EQ(add_button(), nullptr);

    // a frozen atom: one pick gives "Freeze Atom" with all axes; XZ is chosen
    pick(0);
    EXPECT_EQ(pending_type(), "Freeze Atom");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(pending_value())), "XYZ");
    EXPECT_NE(all_labels(constraints()).find("an atom for a strech constraint."), std::string::npos);
    m()->build->modified = 0;
    gtk_entry_set_text(GTK_ENTRY(pending_value()), "XZ");
    add();
    ASSERT_EQ(m()->build->nr_constr, 1);
    EXPECT_EQ(m()->build->constraints[0].kind, 0);
    EXPECT_EQ(m()->build->constraints[0].value, 4);
    EXPECT_TRUE(m()->build->modified);

    // a stretch: two picks, the distance in Angstrom; a value typed into its row
    pick(1);
    pick(5);
    EXPECT_EQ(pending_type(), "Strech");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(pending_value())), "1.2000");
    add();
    ASSERT_EQ(m()->build->nr_constr, 2);
    GtkWidget *stretch_value = value_entry(constraints(), 1);
    ASSERT_NE(stretch_value, nullptr);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(stretch_value)), "1.2000");
    gtk_entry_set_text(GTK_ENTRY(stretch_value), "1.25");
    EXPECT_DOUBLE_EQ(m()->build->constraints[1].value, 1.25);

    // a bend: three picks, the right angle at atom 3
    pick(1);
    pick(2);
    pick(3);
    EXPECT_EQ(pending_type(), "Bend");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(pending_value())), "90.0000");
    add();
    ASSERT_EQ(m()->build->nr_constr, 3);

    // four picks show the torsion; Out-p-bend measures the out-of-plane angle
    pick(1);
    pick(2);
    pick(3);
    pick(4);
    EXPECT_EQ(pending_type(), "Torsion");
    char text[32];
    std::snprintf(text, sizeof text, "%.4lf", b_vel_style_torsion(m(), 4, 3, 2, 1));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(pending_value())), text);
    EXPECT_NEAR(std::fabs(std::atof(text)), 60.0, 1e-3);
    gtk_entry_set_text(GTK_ENTRY(g_object_get_data(G_OBJECT(add_button()), velmol::object_key::cmb_entry)),
                       "Out-p-bend");
    std::snprintf(text, sizeof text, "%.4lf", boutp(m(), 4, 3, 2, 1));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(pending_value())), text);
    // empty space clears the pick: nothing is pending
    pick_at(3, 3);
    EXPECT_EQ(add_button(), nullptr);
    EXPECT_NE(all_labels(constraints()).find("atoms for more constraints."), std::string::npos);
    EXPECT_EQ(m()->build->nr_constr, 3);
    std::string shown = all_labels(constraints());
    for (const char *l : {"C1", "O6, C2", "C4, C3, C2"})
        EXPECT_NE(shown.find(std::string("|") + l + "|"), std::string::npos) << l;

    // the constraints file beside the build file and the deck
    const std::string blocks = "$fix\n" + fix_line(1, "XZ") + "$endfix\n$constraint\n" +
                               constr_line("stre", {6, 2}, 1.25) + constr_line("bend", {4, 3, 2}, 90.0) +
                               "$endconstraint\n";
    std::string saved = dir + "/saved.vlb";
    ASSERT_EQ(builder_save_file(window, saved.c_str()), 1);
    EXPECT_EQ(read_text(dir + "/saved.constr"), build_file_stamp(read_text(saved)) + blocks);
    EXPECT_EQ(deck(), deck_with(blocks));

    // reopened: the same constraints (the constraint block is read before the fix block)
    ASSERT_EQ(builder_open_file(window, saved.c_str()), 1);
    pump();
    ASSERT_EQ(m()->build->nr_constr, 3);
    const constraint *c = m()->build->constraints;
    EXPECT_EQ(c[0].kind, 1);
    EXPECT_EQ(c[0].atoms[0], 5);
    EXPECT_EQ(c[0].atoms[1], 1);
    EXPECT_DOUBLE_EQ(c[0].value, 1.25);
    EXPECT_EQ(c[1].kind, 2);
    EXPECT_NEAR(c[1].value, 90.0, 1e-6);
    EXPECT_EQ(c[2].kind, 0);
    EXPECT_EQ(c[2].atoms[0], 0);
    EXPECT_EQ(c[2].value, 4);
    // the open window shows the molecule opened
    ASSERT_NE(constraints(), nullptr);
    EXPECT_NE(all_labels(constraints()).find("|O6, C2|"), std::string::npos);

    // the lone carbon deleted: its freeze goes, the oxygen moving into its
    // slot takes its number along
    m()->build->sel_full[0] = 1;
    menu("/Edit/Cut");
    ASSERT_EQ(m()->nr_atoms, 5);
    ASSERT_EQ(m()->build->nr_constr, 2);
    shown = all_labels(constraints());
    EXPECT_NE(shown.find("|O1, C2|"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("|C1|"), std::string::npos) << shown;
    EXPECT_EQ(combo_entries(constraints(), 2).size(), 0u);
    ASSERT_EQ(builder_save_file(window, saved.c_str()), 1);
    const std::string after = "$constraint\n" + constr_line("stre", {1, 2}, 1.25) +
                              constr_line("bend", {4, 3, 2}, 90.0) + "$endconstraint\n";
    EXPECT_EQ(read_text(dir + "/saved.constr"), build_file_stamp(read_text(saved)) + after);
    EXPECT_EQ(deck(), deck_with(after));

    // Close forgets the window
    gtk_button_clicked(GTK_BUTTON(button(constraints(), "  Close  ")));
    pump();
    EXPECT_EQ(constraints(), nullptr);
    EXPECT_EQ(m()->build->display->constr_win_on, 0);
}

std::string tooltip(GtkWidget *w)
{
    gchar *t = gtk_widget_get_tooltip_text(w);
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

// Values no geometry has are refused where they are typed: a pending stretch
// of 1e308 or nan is not added (a box says why), a stored row keeps the
// value it had and its entry says why; the constraints file saved after
// them reads back whole, the largest value an entry takes with it.
TEST_F(constraints_fixture, TypedValuesBeyondAnyGeometryAreRefusedAndTheFileReadsBackWhole)
{
    menu("/Optimize/Constraints");
    ASSERT_NE(constraints(), nullptr);
    pick(1);
    pick(5);
    ASSERT_EQ(pending_type(), "Strech");
    const std::string said = "The value must be a number from -1000000 to 1000000 Angstrom.";
    for (const char *refused : {"1e308", "nan"}) {
        SCOPED_TRACE(refused);
        boxes_seen.clear();
        gtk_entry_set_text(GTK_ENTRY(pending_value()), refused);
        add();
        ASSERT_TRUE(loop_until([] { return !boxes_seen.empty(); }, 20));
        EXPECT_NE(boxes_seen[0].find(said), std::string::npos) << boxes_seen[0];
        EXPECT_EQ(m()->build->nr_constr, 0);
        ASSERT_NE(add_button(), nullptr) << "the pending row stays to be put right";
        EXPECT_EQ(tooltip(pending_value()), said);
    }
    gtk_entry_set_text(GTK_ENTRY(pending_value()), "1.5");
    add();
    ASSERT_EQ(m()->build->nr_constr, 1);
    GtkWidget *row = value_entry(constraints(), 0);
    ASSERT_NE(row, nullptr);
    for (const char *refused : {"1e308", "nan", "-inf", "1e7"}) {
        SCOPED_TRACE(refused);
        gtk_entry_set_text(GTK_ENTRY(row), refused);
        EXPECT_DOUBLE_EQ(m()->build->constraints[0].value, 1.5);
        EXPECT_EQ(tooltip(row), said + " The value in force stays 1.5000.");
    }
    gtk_entry_set_text(GTK_ENTRY(row), "999999.5");
    EXPECT_DOUBLE_EQ(m()->build->constraints[0].value, 999999.5);
    EXPECT_EQ(tooltip(row), "");

    const std::string saved = dir + "/far.vlb";
    boxes_seen.clear();
    ASSERT_EQ(builder_save_file(window, saved.c_str()), 1);
    const std::string blocks = "$constraint\n" + constr_line("stre", {6, 2}, 999999.5) + "$endconstraint\n";
    EXPECT_EQ(read_text(dir + "/far.constr"), build_file_stamp(read_text(saved)) + blocks);
    ASSERT_EQ(builder_open_file(window, saved.c_str()), 1);
    pump();
    ASSERT_EQ(m()->build->nr_constr, 1);
    EXPECT_EQ(m()->build->constraints[0].kind, 1);
    EXPECT_DOUBLE_EQ(m()->build->constraints[0].value, 999999.5);
    for (const std::string &b : boxes_seen)
        EXPECT_EQ(b.find("Error reading constraints"), std::string::npos) << b;
}

// A stored stretch's value typed key by key (after 1.25 was typed and the
// field left), then File/Save: the constraints file holds the value of the
// text shown as accepted (a whole number within a million Angstrom, a
// negative stretch held at 0), and after a refused text, red with its
// message, the 1.25 from before the edit, never the 1000 of "1e3" on the way
// to "1e308". The pending row's value is read once, on Add.
TEST_F(constraints_fixture, ValuesTypedKeyByKeyAreSavedAsShownAccepted)
{
    menu("/Optimize/Constraints");
    ASSERT_NE(constraints(), nullptr);
    pick(1);
    pick(5);
    ASSERT_EQ(pending_type(), "Strech");
    for (const char *typed : guitest::typed_texts) {
        SCOPED_TRACE(typed);
        guitest::type_keys(pending_value(), typed);
        boxes_seen.clear();
        add();
        ASSERT_TRUE(loop_until([] { return !boxes_seen.empty(); }, 20));
        EXPECT_EQ(m()->build->nr_constr, 0);
    }
    guitest::type_keys(pending_value(), "1.5");
    add();
    ASSERT_EQ(m()->build->nr_constr, 1);
    GtkWidget *row = value_entry(constraints(), 0);
    ASSERT_NE(row, nullptr);
    std::vector<std::string> texts(std::begin(guitest::typed_texts), std::end(guitest::typed_texts));
    for (const char *more : {"1e3", "-2", "2.25", "1e6"}) texts.push_back(more);
    const std::string saved = dir + "/typed.vlb";
    for (const std::string &typed : texts) {
        SCOPED_TRACE(typed);
        guitest::type_keys(row, "1.25");
        guitest::leave_field(row);
        guitest::type_keys(row, typed);
        const std::string shown = gtk_entry_get_text(GTK_ENTRY(row));
        char *end = nullptr;
        errno = 0;
        const double x = std::strtod(shown.c_str(), &end);
        const bool taken =
            end != shown.c_str() && !*end && errno != ERANGE && std::isfinite(x) && std::fabs(x) <= 1e6;
        const double v = taken ? (x < 0 ? 0 : x) : 1.25;
        EXPECT_EQ(guitest::tooltip_text(row).empty(), taken) << guitest::tooltip_text(row);
        ASSERT_EQ(builder_save_file(window, saved.c_str()), 1);
        EXPECT_EQ(read_text(dir + "/typed.constr"), build_file_stamp(read_text(saved)) + "$constraint\n" +
                                                        constr_line("stre", {6, 2}, v) + "$endconstraint\n");
    }
}

TEST_F(constraints_fixture, ClearAllClearsOnlyOnOkAndTheSaveDropsTheOldFile)
{
    for (int i = 0; i < 3; ++i) {
        pick(i);
        add();
    }
    ASSERT_EQ(m()->build->nr_constr, 3);
    std::string saved = dir + "/clear.vlb";
    ASSERT_EQ(builder_save_file(window, saved.c_str()), 1);
    ASSERT_EQ(access((dir + "/clear.constr").c_str(), F_OK), 0);
    // Cancel keeps them
    answer = GTK_RESPONSE_CANCEL;
    boxes_seen.clear();
    gtk_button_clicked(GTK_BUTTON(button(constraints(), "  Clear All  ")));
    pump();
    ASSERT_EQ(boxes_seen.size(), 1u);
    EXPECT_NE(boxes_seen[0].find("Are you sure you want to clear all 3 constraints?"), std::string::npos);
    EXPECT_EQ(m()->build->nr_constr, 3);
    EXPECT_FALSE(m()->build->modified);
    // closing the question keeps them too
    answer = GTK_RESPONSE_DELETE_EVENT;
    gtk_button_clicked(GTK_BUTTON(button(constraints(), "  Clear All  ")));
    pump();
    EXPECT_EQ(m()->build->nr_constr, 3);
    // OK clears, and the molecule has changed
    answer = GTK_RESPONSE_OK;
    gtk_button_clicked(GTK_BUTTON(button(constraints(), "  Clear All  ")));
    pump();
    EXPECT_EQ(m()->build->nr_constr, 0);
    EXPECT_TRUE(m()->build->modified);
    EXPECT_NE(all_labels(constraints()).find("for geometry optimization constraints."), std::string::npos);
    // with none nothing is asked
    boxes_seen.clear();
    gtk_button_clicked(GTK_BUTTON(button(constraints(), "  Clear All  ")));
    pump();
    EXPECT_TRUE(boxes_seen.empty());
    // the save leaves no constraints file to bring them back
    ASSERT_EQ(builder_save_file(window, saved.c_str()), 1);
    EXPECT_NE(access((dir + "/clear.constr").c_str(), F_OK), 0);
    ASSERT_EQ(builder_open_file(window, saved.c_str()), 1);
    EXPECT_EQ(m()->build->nr_constr, 0);
}

TEST_F(constraints_fixture, CompositesShowGroupsAndAGroupedLinearBendBecomesATorsion)
{
    pick(0);
    add();
    pick(1);
    pick(2);
    add();
    for (int i : {1, 2, 3, 4}) pick(i);
    gtk_entry_set_text(GTK_ENTRY(g_object_get_data(G_OBJECT(add_button()), velmol::object_key::cmb_entry)),
                       "Linp");
    add();
    ASSERT_EQ(m()->build->nr_constr, 3);
    EXPECT_EQ(m()->build->constraints[2].kind, 6);
    // no group columns while Composites is off
    for (int s = 0; s < 3; ++s) EXPECT_LE(combo_entries(constraints(), s).size(), 2u);
    EXPECT_EQ(all_labels(constraints()).find("|Comp.|"), std::string::npos);
    GtkWidget *composites = button(constraints(), "  Composites  ");
    ASSERT_NE(composites, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(composites), TRUE);
    pump();
    EXPECT_EQ(m()->build->display->constr_groups, 1);
    EXPECT_NE(all_labels(constraints()).find("|Comp.|"), std::string::npos);
    // a group combo on every row but the frozen atom's
    EXPECT_EQ(combo_entries(constraints(), 0).size(), 2u);  // type and axis
    EXPECT_EQ(combo_entries(constraints(), 1).size(), 2u);  // type and group
    EXPECT_EQ(combo_entries(constraints(), 2).size(), 2u);
    EXPECT_EQ(group_entry(constraints(), 0), nullptr);
    GtkWidget *group = group_entry(constraints(), 2);
    ASSERT_NE(group, nullptr);
    GtkWidget *type = GTK_WIDGET(g_object_get_data(G_OBJECT(group), velmol::object_key::cmb_t_entry));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(type)), "Linp");
    GtkWidget *factor = GTK_WIDGET(g_object_get_data(G_OBJECT(group), velmol::object_key::val_entry));
    ASSERT_NE(factor, nullptr);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(factor));
    gtk_entry_set_text(GTK_ENTRY(group), "C2");
    pump();
    EXPECT_EQ(m()->build->constraints[2].group, 2);
    EXPECT_EQ(m()->build->constraints[2].kind, 3);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(type)), "Torsion");
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(factor));
    gtk_entry_set_text(GTK_ENTRY(factor), "0.5");
    EXPECT_DOUBLE_EQ(m()->build->constraints[2].comp_value, 0.5);
    // the factor typed key by key after the field was left: a refused text
    // keeps 0.5 in force, never the value of a prefix on the way
    guitest::leave_field(factor);
    for (const char *typed : guitest::typed_texts) {
        guitest::type_keys(factor, typed);
        EXPECT_DOUBLE_EQ(m()->build->constraints[2].comp_value, 0.5) << typed;
        EXPECT_NE(guitest::tooltip_text(factor).find("The value in force stays 0.5."), std::string::npos)
            << typed;
    }
    guitest::type_keys(factor, "1e3");
    EXPECT_DOUBLE_EQ(m()->build->constraints[2].comp_value, 1000);
    EXPECT_EQ(guitest::tooltip_text(factor), "");
}

}  // namespace
