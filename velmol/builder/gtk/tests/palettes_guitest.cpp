// The side frame driven as a user drives it: a hybrid and a fragment picked
// from the palettes and inserted by clicks (the model gains exactly the
// atoms and bonds of the file, read here), the preview drawing the segment
// where this test's projection puts its atoms, Add To Lib. and loading the
// fragment back from "USER LIB.", a name that would leave the library
// refused, Remove; and ethanol built by clicks with the shipped blocks,
// checked by RDKit's reading of the saved file.
// The shared helpers serve every window test; this one uses only some.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "velmol/builder/gtk/tests/builder_gui_util.h"
#include "velmol/core/gtk/object_keys.h"

#include <gtk/gtk.h>
#include <functional>
#include <map>
#include <set>

#include "velmol/builder/gtk/builder_palettes.h"

namespace {

const std::string shipped = VEL_SOURCE_DIR "/velmol/data";

std::string user_lib()
{
    static std::string dir = scratch_dir() + "/user fragments";
    return dir;
}

struct palette_env : ::testing::Environment {
    void SetUp() override
    {
        program_config().custom_blocks_path = (shipped + "/blocks/custom").c_str();
        program_config().fragmentlib_path = (shipped + "/fragments").c_str();
        program_config().user_fragmentlib_path = user_lib().c_str();
    }
};
::testing::Environment *const the_palette_env = ::testing::AddGlobalTestEnvironment(new palette_env);

// What a fragment or block file holds: elements in order and bonds as
// (lower, higher, order code), read here from the file's text.
struct file_molecule {
    std::vector<std::string> symbols;
    std::set<std::vector<int>> bonds;
};

file_molecule read_molecule_file(const std::string &path)
{
    file_molecule f;
    FILE *in = std::fopen(path.c_str(), "r");
    if (!in) return f;
    char line[512];
    int section = 0;  // 1 coordinates, 2 connectivity
    while (std::fgets(line, sizeof line, in)) {
        std::string s = line;
        if (s.compare(0, 6, "$coord") == 0) {
            section = 1;
            continue;
        }
        if (s.compare(0, 13, "$connectivity") == 0) {
            section = 2;
            continue;
        }
        if (s[0] == '$') {
            section = 0;
            continue;
        }
        std::vector<std::string> w;
        char *save = nullptr;
        for (char *t = strtok_r(line, " \t\n", &save); t; t = strtok_r(nullptr, " \t\n", &save))
            w.push_back(t);
        if (w.empty()) continue;
        if (section == 1 && w.size() >= 4) {
            const int self = (int)f.symbols.size();
            f.symbols.push_back(w[3]);
            size_t marker = w.size();
            for (size_t k = 4; k < w.size(); ++k)
                if (w[k] == "B") marker = k;
            for (size_t k = marker + 1; k + 1 < w.size(); k += 2) {
                int other = std::atoi(w[k].c_str()) - 1;
                f.bonds.insert(
                    {std::min(self, other), std::max(self, other), std::atoi(w[k + 1].c_str()) - 1});
            }
        } else if (section == 2 && w.size() >= 3) {
            int a = std::atoi(w[0].c_str()) - 1, b = std::atoi(w[1].c_str()) - 1;
            f.bonds.insert({std::min(a, b), std::max(a, b), std::atoi(w[2].c_str()) - 1});
        }
    }
    std::fclose(in);
    return f;
}

std::string symbol(int element)
{
    std::string s(config_elements.config_name[element], 2);
    if (s[1] == ' ') s.resize(1);
    return s;
}

// The atoms and bonds a model gained over its first `from` atoms, in the
// file's terms.
file_molecule gained(const bmodel *m, int from)
{
    file_molecule f;
    for (int i = from; i < m->nr_atoms; ++i) f.symbols.push_back(symbol(m->atom_type[i]));
    for (int j = 0; j < m->nr_bonds; ++j) {
        int a = m->bonds[j][0], b = m->bonds[j][1];
        if (a < from && b < from) continue;
        f.bonds.insert({std::min(a, b) - from, std::max(a, b) - from, m->bonds[j][2]});
    }
    return f;
}

// Answers questions with Yes (a dialog with a gtk-yes button), every other
// box with OK, and keeps their texts.
std::vector<std::string> questions_seen;
gboolean answer_boxes(gpointer main_window)
{
    each_open_dialog(main_window, [](GtkWidget *w, const std::string &t) {
        if (button(w, "gtk-yes")) {
            questions_seen.push_back(t);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_YES);
        } else {
            boxes_seen.push_back(t);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        }
    });
    return TRUE;
}

struct palette_fixture : window_fixture {
    void SetUp() override
    {
        window_fixture::SetUp();
        g_source_remove(closer);
        questions_seen.clear();
        closer = g_timeout_add(50, answer_boxes, window);
    }
    GtkWidget *data(const char *key) { return GTK_WIDGET(g_object_get_data(G_OBJECT(window), key)); }
    GtkWidget *fragment_list(const char *page)
    {
        GtkNotebook *nb = GTK_NOTEBOOK(data("frag_notebook"));
        GtkWidget **lists =
            static_cast<GtkWidget **>(g_object_get_data(G_OBJECT(window), velmol::object_key::frag_list));
        for (int i = 0; i < gtk_notebook_get_n_pages(nb); ++i) {
            GtkWidget *tab = gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, i));
            if (std::string(gtk_label_get_text(GTK_LABEL(tab))) == page) {
                gtk_notebook_set_current_page(nb, i);
                pump();
                return lists[i];
            }
        }
        return nullptr;
    }
    // Selects the row of a list that reads name (the fragment is loaded).
    bool pick_row(GtkWidget *list, const char *name)
    {
        GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
        GtkTreeIter it;
        for (int r = 0; gtk_tree_model_iter_nth_child(model, &it, nullptr, r); ++r) {
            gchar *text = nullptr;
            gtk_tree_model_get(model, &it, 0, &text, -1);
            bool match = text && std::strcmp(text, name) == 0;
            g_free(text);
            if (!match) continue;
            GtkTreeSelection *sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
            gtk_tree_selection_unselect_all(sel);
            gtk_tree_selection_select_iter(sel, &it);
            pump();
            return true;
        }
        return false;
    }
    std::vector<std::string> rows(GtkWidget *list)
    {
        std::vector<std::string> out;
        GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
        GtkTreeIter it;
        for (int r = 0; gtk_tree_model_iter_nth_child(model, &it, nullptr, r); ++r) {
            gchar *text = nullptr;
            gtk_tree_model_get(model, &it, 0, &text, -1);
            out.push_back(text ? text : "");
            g_free(text);
        }
        return out;
    }
    model *segment() { return builder_segment_view(window)->model; }
    void page(int n)
    {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(data("notebook")), n);
        pump();
    }
};

TEST_F(palette_fixture, FramePagesAndHybridButtons)
{
    GtkNotebook *nb = GTK_NOTEBOOK(data("notebook"));
    ASSERT_EQ(gtk_notebook_get_n_pages(nb), 3);
    const char *names[3] = {"Building Blocks", "Fragments", "Clipboard"};
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(
            gtk_label_get_text(GTK_LABEL(gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, i)))),
            names[i]);
    // the shipped library's pages, the user's last
    GtkNotebook *frag = GTK_NOTEBOOK(data("frag_notebook"));
    const int n = gtk_notebook_get_n_pages(frag);
    ASSERT_GE(n, 2);
    EXPECT_STREQ(gtk_label_get_text(
                     GTK_LABEL(gtk_notebook_get_tab_label(frag, gtk_notebook_get_nth_page(frag, n - 1)))),
                 "USER LIB.");
    // the Building Blocks page chooses carbon
    page(1);
    page(0);
    ASSERT_NE(segment(), nullptr);
    EXPECT_EQ(m()->build->display->cur_element, 5);
    EXPECT_EQ(m()->build->display->cur_hybrid, 17);
    GtkWidget **h =
        static_cast<GtkWidget **>(g_object_get_data(G_OBJECT(window), velmol::object_key::h_button));
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(h[17])));
    // Restricted: only the hybrids with a block of the small tree (C_-17)
    EXPECT_TRUE(GTK_WIDGET_SENSITIVE(h[17]));
    EXPECT_FALSE(GTK_WIDGET_SENSITIVE(h[10]));
    EXPECT_EQ(builder_hybrid_pressed(window, 10), 0);
    EXPECT_EQ(std::string(gtk_label_get_label(GTK_LABEL(data("cur_elem_label")))),
              "<span size=\"xx-large\">C</span>");
    // the hydrogen button's tooltip
    GtkTooltipsData *tip = gtk_tooltips_data_get(button(window, "H"));
    ASSERT_NE(tip, nullptr);
    EXPECT_STREQ(tip->tip_text, "Hydrogen  n:1 w:1.00794");
    element("N");
    EXPECT_EQ(m()->build->display->cur_hybrid, 15);
    ASSERT_NE(segment(), nullptr);
    EXPECT_EQ(segment()->atom_type[0], 6);

    // the preview's popup: labels and a view mode, kept by the next segment
    GList *menus = gtk_menu_get_for_attach_widget(builder_segment_area(window));
    ASSERT_NE(menus, nullptr);
    GtkWidget *popup = GTK_WIDGET(menus->data);
    GtkWidget *ball = nullptr, *lables = nullptr;
    std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
        if (GTK_IS_MENU_ITEM(w)) {
            GtkWidget *l = gtk_bin_get_child(GTK_BIN(w));
            if (l && GTK_IS_LABEL(l)) {
                std::string t = gtk_label_get_text(GTK_LABEL(l));
                if (t == "Ball") ball = w;
                if (t == "Lables") lables = w;
            }
            if (GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) find(sub);
        }
        if (GTK_IS_CONTAINER(w)) {
            GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
            for (GList *l = kids; l; l = l->next) find(GTK_WIDGET(l->data));
            g_list_free(kids);
        }
    };
    find(popup);
    ASSERT_NE(ball, nullptr);
    ASSERT_NE(lables, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(ball));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(lables), TRUE);
    pump();
    EXPECT_EQ(segment()->calc_data->disp_opt->draw_mode, 4);
    EXPECT_EQ(segment()->calc_data->disp_opt->labels_shown, 1);
    element("O");
    EXPECT_EQ(segment()->calc_data->disp_opt->draw_mode, 4);
    EXPECT_EQ(segment()->calc_data->disp_opt->labels_shown, 1);

    // Window/Segment: hidden and shown on the left of the view
    GtkWidget *frame = data("segment_frame");
    menu("/Window/Segment/Hide");
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(frame));
    menu("/Window/Segment/Left");
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(frame));
    GList *kids = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(frame)));
    int frame_at = g_list_index(kids, frame), view_at = g_list_index(kids, area());
    g_list_free(kids);
    EXPECT_EQ(frame_at + 1, view_at);
    menu("/Window/Segment/Right");
    kids = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(frame)));
    frame_at = g_list_index(kids, frame);
    view_at = g_list_index(kids, area());
    g_list_free(kids);
    EXPECT_EQ(frame_at, view_at + 1);
}

TEST_F(palette_fixture, HybridAndFragmentInsertedByClicks)
{
    tool("Add/Attach/Connect");
    // a hybrid without a block: in Unrestricted mode its template with the element
    menu("/Build/Mode/Unrestricted");
    element("C");
    boxes_seen.clear();
    GtkWidget **h =
        static_cast<GtkWidget **>(g_object_get_data(G_OBJECT(window), velmol::object_key::h_button));
    ASSERT_TRUE(GTK_WIDGET_SENSITIVE(h[10]));
    ASSERT_EQ(builder_hybrid_pressed(window, 10), 1);
    file_molecule trigonal = read_molecule_file(shipped + "/blocks/custom/10-Trigonal.vlm");
    trigonal.symbols[0] = "C";
    ASSERT_EQ(segment()->nr_atoms, (int)trigonal.symbols.size());
    click(area(), 150, 150);
    file_molecule got = gained(m(), 0);
    EXPECT_EQ(got.symbols, trigonal.symbols);
    EXPECT_EQ(got.bonds, trigonal.bonds);

    // benzene from the RINGS page, placed in empty space
    page(1);
    GtkWidget *rings = fragment_list("RINGS");
    ASSERT_NE(rings, nullptr);
    ASSERT_TRUE(pick_row(rings, "benzene"));
    ASSERT_NE(segment(), nullptr);
    file_molecule benzene = read_molecule_file(shipped + "/fragments/RINGS/benzene.vlf");
    ASSERT_EQ(benzene.symbols.size(), 12u);
    ASSERT_EQ(segment()->nr_atoms, 12);
    EXPECT_TRUE(boxes_seen.empty()) << boxes_seen[0];  // a complete fragment: no report

    // the preview draws the segment where this test projects its atoms
    {
        std::string shot = scratch_dir() + "/preview.jpg";
        model_data *md = builder_segment_view(window);
        GtkWidget *seg = builder_segment_area(window);
        ASSERT_TRUE(builder_segment_capture(window, shot.c_str()));
        ASSERT_GT(seg->allocation.height, 100);
        rgb bg = pixel_of(shot, 2, 2);
        EXPECT_NEAR(bg.r, (int)(program_config().builder_RGB[0] * 255), 12);
        EXPECT_NEAR(bg.g, (int)(program_config().builder_RGB[1] * 255), 12);
        int differ = 0;
        for (int i = 0; i < 6; ++i) {
            double x, y;
            project(md, seg, segment()->atom_coords[i], &x, &y);
            ASSERT_TRUE(x > 0 && y > 0 && x < seg->allocation.width && y < seg->allocation.height);
            rgb c = pixel_of(shot, (int)x, (int)y);
            differ += std::abs(c.r - bg.r) + std::abs(c.g - bg.g) + std::abs(c.b - bg.b) > 60;
        }
        EXPECT_EQ(differ, 6);
        // the middle of the ring is left clear
        double centre[3] = {0, 0, 0}, x, y;
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 3; ++k) centre[k] += segment()->atom_coords[i][k] / 6;
        project(md, seg, centre, &x, &y);
        rgb c = pixel_of(shot, (int)x, (int)y);
        EXPECT_LT(std::abs(c.r - bg.r) + std::abs(c.g - bg.g) + std::abs(c.b - bg.b), 60);

        // a click on a hydrogen makes it the attach atom; one on a ring
        // carbon (three bonds) leaves it
        const int was = segment()->calc_data->attach_atom;
        const int hydrogen = was == 7 ? 8 : 7;
        project(md, seg, segment()->atom_coords[hydrogen], &x, &y);
        mouse(seg, GDK_BUTTON_PRESS, x, y, 0);
        pump();
        EXPECT_EQ(segment()->calc_data->attach_atom, hydrogen);
        project(md, seg, segment()->atom_coords[0], &x, &y);
        mouse(seg, GDK_BUTTON_PRESS, x, y, 0);
        pump();
        EXPECT_EQ(segment()->calc_data->attach_atom, hydrogen);
    }

    const int before = m()->nr_atoms;
    click(area(), 380, 380);
    ASSERT_EQ(m()->nr_atoms, before + 12);
    got = gained(m(), before);
    EXPECT_EQ(got.symbols, benzene.symbols);
    EXPECT_EQ(got.bonds, benzene.bonds);
}

TEST_F(palette_fixture, AddToLibRoundTripRefusalAndRemove)
{
    // a template segment: its open valences are untyped
    menu("/Build/Mode/Unrestricted");
    element("C");
    ASSERT_EQ(builder_hybrid_pressed(window, 10), 1);
    model *seg = segment();
    ASSERT_NE(seg, nullptr);
    std::vector<std::vector<int>> types;
    for (int i = 0; i < seg->nr_atoms; ++i)
        types.push_back({seg->atom_type[i], seg->sybyl_type[i], seg->uff_type[i]});
    std::set<std::vector<int>> bonds;
    for (int j = 0; j < seg->nr_bonds; ++j)
        bonds.insert({std::min(seg->bonds[j][0], seg->bonds[j][1]),
                      std::max(seg->bonds[j][0], seg->bonds[j][1]), seg->bonds[j][2]});

    page(2);
    GtkWidget *name = nullptr;
    {
        // the Save Fragment As entry is the one that carries the preview
        std::vector<GtkWidget *> entries;
        std::function<void(GtkWidget *)> find = [&](GtkWidget *w) {
            if (GTK_IS_ENTRY(w) && g_object_get_data(G_OBJECT(w), velmol::object_key::finfo)) name = w;
            if (GTK_IS_CONTAINER(w)) {
                GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
                for (GList *l = kids; l; l = l->next) find(GTK_WIDGET(l->data));
                g_list_free(kids);
            }
        };
        find(window);
    }
    ASSERT_NE(name, nullptr);
    gtk_entry_set_text(GTK_ENTRY(name), "trigonal");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name)), "trigonal.vlf");
    gtk_entry_set_text(GTK_ENTRY(name), "");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(name)), "");
    gtk_entry_set_text(GTK_ENTRY(name), "trigonal");
    // the Clipboard page showed the (empty) clipboard; the preview of the
    // hybrid goes back in through the Building Blocks page
    page(0);
    ASSERT_NE(segment(), nullptr);
    ASSERT_EQ(segment()->nr_atoms, (int)types.size());
    GtkWidget *add = button(window, " Add To Lib.  ");
    ASSERT_NE(add, nullptr);
    gtk_button_clicked(GTK_BUTTON(add));
    pump();
    const std::string path = user_lib() + "/trigonal.vlf";
    ASSERT_EQ(access(path.c_str(), R_OK), 0);
    ASSERT_FALSE(boxes_seen.empty());
    EXPECT_NE(boxes_seen.back().find("added to User Fragment Library"), std::string::npos)
        << boxes_seen.back();

    // loaded back from USER LIB.: the same types and bonds
    page(1);
    GtkWidget *user = fragment_list("USER LIB.");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(rows(user), std::vector<std::string>{"trigonal"});
    boxes_seen.clear();
    ASSERT_TRUE(pick_row(user, "trigonal"));
    seg = segment();
    ASSERT_NE(seg, nullptr);
    EXPECT_TRUE(boxes_seen.empty());
    ASSERT_EQ(seg->nr_atoms, (int)types.size());
    for (int i = 0; i < seg->nr_atoms; ++i)
        EXPECT_EQ((std::vector<int>{seg->atom_type[i], seg->sybyl_type[i], seg->uff_type[i]}),
                  types[(size_t)i])
            << i;
    std::set<std::vector<int>> back;
    for (int j = 0; j < seg->nr_bonds; ++j)
        back.insert({std::min(seg->bonds[j][0], seg->bonds[j][1]),
                     std::max(seg->bonds[j][0], seg->bonds[j][1]), seg->bonds[j][2]});
    EXPECT_EQ(back, bonds);

    // Add again under the same name: asked before it is replaced
    questions_seen.clear();
    gtk_button_clicked(GTK_BUTTON(add));
    pump();
    ASSERT_EQ(questions_seen.size(), 1u);
    EXPECT_NE(questions_seen[0].find("replace"), std::string::npos);

    // a name that leaves the library is refused and writes nothing
    boxes_seen.clear();
    gtk_entry_set_text(GTK_ENTRY(name), "../escaped");
    gtk_button_clicked(GTK_BUTTON(add));
    pump();
    EXPECT_NE(access((scratch_dir() + "/escaped.vlf").c_str(), F_OK), 0);
    ASSERT_FALSE(boxes_seen.empty());
    EXPECT_NE(boxes_seen.back().find("not allowed"), std::string::npos) << boxes_seen.back();
    gtk_entry_set_text(GTK_ENTRY(name), "sub/dir");
    gtk_widget_activate(name);  // Enter does what the button does
    pump();
    EXPECT_NE(boxes_seen.back().find("not allowed"), std::string::npos);

    // Remove asks, deletes the file and the row
    questions_seen.clear();
    GtkWidget *remove = button(window, "  Remove  ");
    ASSERT_NE(remove, nullptr);
    gtk_button_clicked(GTK_BUTTON(remove));
    pump();
    ASSERT_EQ(questions_seen.size(), 1u);
    EXPECT_NE(questions_seen[0].find("from your User Fragment Library?"), std::string::npos);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(rows(user).empty());
}

// A molecule file imported into the clipboard: the preview shows it, the
// Clipboard page shows it again after another choice, and Paste places it.
TEST_F(palette_fixture, ImportIntoTheClipboard)
{
    const std::string file = shipped + "/fragments/RINGS/benzene.vlf";
    ASSERT_EQ(builder_import_to_clipboard(window, file.c_str()), 1);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(data("entry_import_file"))), file.c_str());
    ASSERT_NE(segment(), nullptr);
    EXPECT_EQ(segment()->nr_atoms, 12);
    element("O");
    EXPECT_EQ(segment()->nr_atoms, 3);
    page(2);
    ASSERT_NE(segment(), nullptr);
    EXPECT_EQ(segment()->nr_atoms, 12);
    menu("/Edit/Paste");
    file_molecule benzene = read_molecule_file(file);
    file_molecule got = gained(m(), 0);
    EXPECT_EQ(got.symbols, benzene.symbols);
    EXPECT_EQ(got.bonds, benzene.bonds);
    EXPECT_EQ(builder_import_to_clipboard(window, "/nonexistent/file.vlf"), 0);
}

// Ethanol by clicks with the shipped blocks: carbon, carbon on one of its
// valences, then oxygen, whose first block in the shipped set is the
// carbonyl oxygen; a hydroxyl wants its bent (sp3) block.
TEST_F(palette_fixture, EthanolByClicksWithTheShippedBlocks)
{
    std::string saved;
    saved = program_config().basic_blocks_path;
    program_config().basic_blocks_path = (shipped + "/blocks").c_str();
    element("C");
    tool("Add/Attach/Connect");
    click(area(), 150, 160);
    ASSERT_EQ(m()->nr_atoms, 5);
    ASSERT_EQ(click_valence(), 8);
    // oxygen comes with its first block, the carbonyl (05), whose double
    // valence the single ones refuse; its sp3 block (13) makes the hydroxyl
    element("O");
    EXPECT_EQ(m()->build->display->cur_hybrid, 5);
    ASSERT_NE(segment(), nullptr);
    ASSERT_EQ(click_valence(), 8);
    ASSERT_TRUE(builder_hybrid_pressed(window, 13));
    pump();
    ASSERT_EQ(click_valence(), 9);
    menu("/Build/Hydrogen Fill");
    program_config().basic_blocks_path = saved;
    std::string path = scratch_dir() + "/ethanol shipped.vlb";
    ASSERT_EQ(builder_save_file(window, path.c_str()), 1);
    std::string smiles =
        run("/usr/bin/python3 " + shell_quote(VEL_SOURCE_DIR "/tools/fixtures/vlb_smiles.py") + " " +
            shell_quote(path.c_str()));
    EXPECT_EQ(smiles, "CCO\n");
}

}  // namespace

// A segment's preview is lit the same however the one before it was
// turned: benzene picked at the start, and picked again after another ring
// was turned in the preview by a drag (the new segment starts unturned),
// gives the same picture.
TEST_F(palette_fixture, PreviewLitAlikeAfterTheLastSegmentWasTurned)
{
    page(1);
    GtkWidget *rings = fragment_list("RINGS");
    ASSERT_NE(rings, nullptr);
    GtkWidget *seg = builder_segment_area(window);
    auto shot = [&](const char *name) {
        std::string path = scratch_dir() + "/" + name;
        EXPECT_TRUE(builder_segment_capture(window, path.c_str()));
        std::vector<rgb> px;
        GdkPixbuf *pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
        if (!pb) return px;
        const int stride = gdk_pixbuf_get_rowstride(pb), nc = gdk_pixbuf_get_n_channels(pb);
        for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
            for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
                const guchar *p = gdk_pixbuf_get_pixels(pb) + (ptrdiff_t)y * stride + (ptrdiff_t)x * nc;
                px.push_back({p[0], p[1], p[2]});
            }
        g_object_unref(pb);
        return px;
    };
    ASSERT_TRUE(pick_row(rings, "benzene"));
    const std::vector<rgb> fresh = shot("benzene_fresh.jpg");
    ASSERT_FALSE(fresh.empty());
    ASSERT_TRUE(pick_row(rings, "anthracene"));
    // a drag of button 1 from a corner across the preview turns it
    const double w = seg->allocation.width, h = seg->allocation.height;
    mouse(seg, GDK_BUTTON_PRESS, 3, 3, 0);
    for (int i = 1; i <= 8; ++i) {
        GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
        ev->motion.window = GDK_WINDOW(g_object_ref(seg->window));
        ev->motion.send_event = TRUE;
        ev->motion.x = 3 + i * (w - 6) / 8;
        ev->motion.y = 3 + i * (h - 6) / 16;
        ev->motion.state = GDK_BUTTON1_MASK;
        gtk_main_do_event(ev);
        gdk_event_free(ev);
    }
    mouse(seg, GDK_BUTTON_RELEASE, w - 3, h / 2, GDK_BUTTON1_MASK);
    pump();
    const float *q = builder_segment_view(window)->quat;
    ASSERT_LT(q[3], 0.99f) << "the drag turned the preview";
    ASSERT_TRUE(pick_row(rings, "benzene"));
    const std::vector<rgb> again = shot("benzene_again.jpg");
    ASSERT_EQ(again.size(), fresh.size());
    int differ = 0;
    for (size_t i = 0; i < fresh.size(); ++i)
        differ += std::abs(fresh[i].r - again[i].r) + std::abs(fresh[i].g - again[i].g) +
                      std::abs(fresh[i].b - again[i].b) >
                  12;
    EXPECT_EQ(differ, 0) << "pixels of " << fresh.size();
}
