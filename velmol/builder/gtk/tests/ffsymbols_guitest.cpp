// The Force Field Symbols window driven in-process: opened from Optimize/
// Check Atom Types on toluene with wrong carbon types and an open valence,
// Auto Detect All then Cancel (the molecule keeps its types), Auto Detect
// All then Accept (the types become Open Babel's typing stored in
// testdata/typing/peers.txt), Auto Detect Undefined on a typed molecule, a
// row's focus selecting its atom; the viewer's window re-detecting bonds.
#include "velmol/builder/gtk/tests/tool_window_util.h"

#include <fstream>
#include <map>
#include <sstream>

#include "velmol/builder/gtk/builder_ffsymbols.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/typing.h"

namespace {

// One molecule of peers.txt (made by tools/typing_peers.py): Angstrom
// positions, the SMILES bonds, Open Babel's Sybyl and UFF types.
struct peer {
    std::vector<std::string> sym, syb, uff;
    std::vector<double> xyz;
    std::vector<std::vector<std::string>> bonds;
};

peer load_peer(const std::string &name)
{
    std::ifstream in(VEL_SOURCE_DIR "/testdata/typing/peers.txt");
    std::string line;
    peer p;
    bool mine = false;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "mol") {
            std::string n;
            s >> n;
            mine = n == name;
        } else if (!mine) {
            continue;
        } else if (tag == "atom") {
            int i;
            std::string e;
            double x, y, z;
            s >> i >> e >> x >> y >> z;
            p.sym.push_back(e);
            p.xyz.insert(p.xyz.end(), {x, y, z});
        } else if (tag == "rd") {
            std::string a, b, o;
            s >> a >> b >> o;
            p.bonds.push_back({a, b, o});
        } else if (tag == "syb" || tag == "uff") {
            int i;
            std::string t;
            s >> i >> t;
            std::vector<std::string> &v = tag == "syb" ? p.syb : p.uff;
            v.resize(p.sym.size());
            v[i - 1] = t;
        } else if (tag == "end") {
            break;
        }
    }
    return p;
}

// The build file of the peer with every carbon typed sp (C.1, C_1) and the
// last atom an open valence.
std::string wrong_vlb(const peer &p)
{
    std::string t = "$ident: VLB (VELMol builder file)\n$coord 1.0\n";
    char line[200];
    const size_t n = p.sym.size();
    for (size_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        const char *sym = last ? "OO" : p.sym[i].c_str();
        const char *syb = last ? "OO" : p.sym[i] == "C" ? "C.1" : p.syb[i].c_str();
        const char *uff = last ? "unknown" : p.sym[i] == "C" ? "C_1" : p.uff[i].c_str();
        std::snprintf(line, sizeof line, "%15.10f %15.10f %15.10f      %-2s %-6s %-6s\n", p.xyz[3 * i],
                      p.xyz[3 * i + 1], p.xyz[3 * i + 2], sym, syb, uff);
        t += line;
    }
    t += "$connectivity\n";
    for (const auto &b : p.bonds) {
        int code = b[2] == "ar" ? 5 : std::atoi(b[2].c_str());
        t += b[0] + " " + b[1] + " " + std::to_string(code) + "\n";
    }
    return t + "$end\n";
}

GtkWidget *symbols_window()
{
    return visible_toplevel("Force Field Symbols");
}

// The rows' entries by atom.
std::vector<GtkWidget *> rows(GtkWidget *window)
{
    std::vector<GtkWidget *> all;
    all_widgets(window, &all);
    std::map<int, GtkWidget *> by_atom;
    for (GtkWidget *w : all)
        if (GTK_IS_ENTRY(w) && GTK_IS_COMBO(gtk_widget_get_parent(w)))
            by_atom[GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), velmol::object_key::val))] = w;
    std::vector<GtkWidget *> out;
    for (auto &e : by_atom) out.push_back(e.second);
    return out;
}

std::string row_text(GtkWidget *entry)
{
    return gtk_entry_get_text(GTK_ENTRY(entry));
}

struct symbols_fixture : tool_window_fixture {
    peer tol;
    std::string dir;
    void SetUp() override
    {
        tool_window_fixture::SetUp();
        tol = load_peer("toluene");
        ASSERT_EQ(tol.sym.size(), 15u);
        char tmpl[] = "/tmp/ffsym_gui_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string vlb = dir + "/toluene.vlb";
        std::ofstream(vlb) << wrong_vlb(tol);
        ASSERT_EQ(builder_open_file(window, vlb.c_str()), 1);
        ASSERT_EQ(m()->nr_atoms, 15);
        ASSERT_EQ(m()->atom_type[14], ELEM_OO);
    }
    void check_item(bool on)
    {
        GtkWidget *item = gtk_item_factory_get_widget(builder_item_factory, "/Optimize/Check Atom Types");
        ASSERT_NE(item, nullptr);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), on ? TRUE : FALSE);
        pump();
    }
    bool item_on()
    {
        GtkWidget *item = gtk_item_factory_get_widget(builder_item_factory, "/Optimize/Check Atom Types");
        return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    }
    void press(const char *label)
    {
        GtkWidget *b = button(symbols_window(), label);
        ASSERT_NE(b, nullptr) << label;
        gtk_button_clicked(GTK_BUTTON(b));
        pump();
    }
    void detect(const char *label)
    {
        size_t before = reports.size();
        press(label);
        ASSERT_TRUE(loop_until([&] { return reports.size() > before; }, 60));
    }
    std::vector<int> types(int ff)
    {
        std::vector<int> t;
        for (int i = 0; i < m()->nr_atoms; ++i) t.push_back(ff ? m()->uff_type[i] : m()->sybyl_type[i]);
        return t;
    }
    std::vector<int> peer_types(int ff)
    {
        std::vector<int> t;
        for (const std::string &n : ff ? tol.uff : tol.syb)
            t.push_back(ff ? get_uff_type_num(n.c_str()) : get_sybyl_type_num(n.c_str()));
        return t;
    }
};

TEST_F(symbols_fixture, DetectThenCancelKeepsTheTypesAndAcceptStoresThePeersTyping)
{
    const std::vector<int> before_uff = types(1);
    check_item(true);
    GtkWidget *w = symbols_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(w)));
    std::string shown;
    labels(w, &shown);
    EXPECT_NE(shown.find("|Atom Type: Universal|"), std::string::npos);
    // the open valence on its single bond became a hydrogen first
    EXPECT_EQ(m()->atom_type[14], 0);
    EXPECT_NE(shown.find("H15 |"), std::string::npos) << shown;
    EXPECT_NE(shown.find("|C1 |"), std::string::npos);
    std::vector<GtkWidget *> r = rows(w);
    ASSERT_EQ(r.size(), 15u);
    EXPECT_EQ(row_text(r[0]), "C_1  carbon sp");
    // a type chosen by hand before the detection
    gtk_entry_set_text(GTK_ENTRY(r[0]), "C_2  carbon sp2");

    detect("  Auto Detect All  ");
    EXPECT_NE(reports.back().find("Universal FF: Symbol Autodetection complete."), std::string::npos);
    EXPECT_NE(reports.back().find("7 symbols changed."), std::string::npos) << reports.back();
    const std::vector<int> want = peer_types(1);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(get_uff_type_num(row_text(r[i]).c_str()), want[i]) << i << " " << row_text(r[i]);
    // the molecule has not changed, not even by the hand-chosen type;
    // Cancel leaves it so
    EXPECT_EQ(m()->uff_type[0], get_uff_type_num("C_1"));
    press("  Cancel  ");
    EXPECT_EQ(symbols_window(), nullptr);
    EXPECT_FALSE(item_on());
    std::vector<int> kept = types(1);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(kept[i], before_uff[i]) << i;

    // again, with Accept: the peer's typing
    check_item(true);
    w = symbols_window();
    ASSERT_NE(w, nullptr);
    r = rows(w);
    ASSERT_EQ(r.size(), 15u);
    EXPECT_EQ(row_text(r[1]), "C_1  carbon sp");
    detect("  Auto Detect All  ");
    press("  Accept  ");
    EXPECT_EQ(symbols_window(), nullptr);
    EXPECT_FALSE(item_on());
    EXPECT_EQ(types(1), want);
    EXPECT_EQ(m()->nr_bonds, 15);  // the builder's bonds stay as drawn
    // every atom typed: Undefined changes nothing
    check_item(true);
    detect("  Auto Detect Undefined  ");
    EXPECT_NE(reports.back().find("No Symbols changed."), std::string::npos) << reports.back();
    press("  Cancel  ");
    EXPECT_EQ(types(1), want);
}

TEST_F(symbols_fixture, SybylTypesAndARowsFocusSelectingItsAtom)
{
    menu("/Optimize/Force Field/Sybyl5.2");
    ASSERT_EQ(m()->ffld, 0);
    check_item(true);
    GtkWidget *w = symbols_window();
    ASSERT_NE(w, nullptr);
    std::string shown;
    labels(w, &shown);
    EXPECT_NE(shown.find("|Atom Type: Sybyl5.2|"), std::string::npos);
    std::vector<GtkWidget *> r = rows(w);
    ASSERT_EQ(r.size(), 15u);
    // a row's focus selects its atom alone and lists the carbon's types
    auto listed = [&](GtkWidget *entry) {
        GList *items =
            gtk_container_get_children(GTK_CONTAINER(GTK_COMBO(gtk_widget_get_parent(entry))->list));
        guint n = g_list_length(items);
        g_list_free(items);
        return n;
    };
    EXPECT_EQ(listed(r[4]), 1u);
    m()->build->sel_full[0] = 1;
    GdkEvent *ev = gdk_event_new(GDK_FOCUS_CHANGE);
    ev->focus_change.window = GDK_WINDOW(g_object_ref(w->window));
    ev->focus_change.in = TRUE;
    gboolean handled = FALSE;
    g_signal_emit_by_name(r[4], "focus-in-event", ev, &handled);
    gdk_event_free(ev);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(m()->build->sel_full[i], i == 4) << i;
    EXPECT_EQ(listed(r[4]), 5u);  // OO unknown, C.3, C.2, C.ar, C.1
    EXPECT_EQ(row_text(r[4]), "C.1   carbon sp");
    detect("  Auto Detect All  ");
    EXPECT_NE(reports.back().find("Sybyl5.2 FF: Symbol Autodetection complete."), std::string::npos);
    press("  Accept  ");
    EXPECT_EQ(types(0), peer_types(0));
    // the window manager's close forgets the window
    check_item(true);
    w = symbols_window();
    ASSERT_NE(w, nullptr);
    GdkEvent *del = gdk_event_new(GDK_DELETE);
    del->any.window = GDK_WINDOW(g_object_ref(w->window));
    gtk_main_do_event(del);
    gdk_event_free(del);
    pump();
    EXPECT_EQ(symbols_window(), nullptr);
    EXPECT_FALSE(item_on());
    EXPECT_EQ(m()->build->display->ffldsym_window, nullptr);
}

TEST_F(symbols_fixture, TheViewersWindowAcceptsWithNewBondsAndCancelsWithoutChanges)
{
    // the same file read as the viewer reads it, the open valence a
    // hydrogen
    model *v = get_input((dir + "/toluene.vlb").c_str(), {}).release();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->calc_data, nullptr);
    ASSERT_EQ(v->nr_atoms, 15);
    v->atom_type[14] = 0;
    v->ffld = 1;
    model_data md{};
    md.model = v;
    GtkWidget *w = create_ffldsym_window(&md, window);
    ASSERT_NE(w, nullptr);
    gtk_widget_show(w);
    pump();
    std::vector<int> before(v->uff_type, v->uff_type + v->nr_atoms);
    gtk_button_clicked(GTK_BUTTON(button(w, "  Cancel  ")));
    pump();
    EXPECT_EQ(symbols_window(), nullptr);
    EXPECT_EQ(std::vector<int>(v->uff_type, v->uff_type + v->nr_atoms), before);
    EXPECT_EQ(v->nr_bonds, 15);

    w = create_ffldsym_window(&md, window);
    gtk_widget_show(w);
    pump();
    detect("  Auto Detect All  ");
    v->nr_bonds = 0;  // Accept finds them again
    gtk_button_clicked(GTK_BUTTON(button(w, "  Accept  ")));
    pump();
    EXPECT_EQ(symbols_window(), nullptr);
    // the bonds of the UFF rules: toluene's fifteen
    EXPECT_EQ(v->nr_bonds, 15);
    std::vector<int> want = peer_types(1);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(v->uff_type[i], want[i]) << i;
    destroy_model(v);
}

}  // namespace
