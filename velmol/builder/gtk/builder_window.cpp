// The builder window: its record and status line, the molecule it holds with
// its undo controls, its life from creation to destruction, and the calls
// other windows and the tests make.
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/gtk/window_document.h"
#include "velmol/builder/gtk/builder_window.h"
#include "velmol/builder/gtk/builder_win.h"
#include "velmol/builder/gtk/builder_palettes.h"

#include <gtk/gtkgl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "velmol/core/build_files.h"
#include "velmol/builder/gtk/builder_constraints.h"
#include "velmol/builder/gtk/builder_ffsymbols.h"
#include "velmol/builder/gtk/builder_files.h"
#include "velmol/builder/gtk/builder_movie.h"
#include "velmol/builder/gtk/builder_symmetry.h"
#include "velmol/builder/gtk/builder_ui.h"
#include "velmol/core/config.h"
#include "velmol/core/glib/converter_run.h"
#include "velmol/core/gtk/dialogs.h"
#include "velmol/builder/edit_atoms.h"
#include "velmol/core/message.h"
#include "velmol/core/results_reader.h"
#include "velmol/core/topology.h"
#include "velmol/render/trackball.h"
#include "velmol/builder/undo.h"

namespace velmol {

using namespace velmol;

// One pointer for the whole process, so a menu path such as /Edit/Undo reaches the items of a
// single factory, whichever window asks. It may be null, and its users here test for that.
// window_destroyed clears it only when it is the dying window's own factory.
GtkItemFactory *builder_item_factory = nullptr;

namespace builder_gtk {

namespace {

void push_bar(GtkWidget *bar, const std::string &text);

// Shows text as the bar's one message: the previous message of the same context is popped first,
// as otherwise the bar's stack would grow with each update. Popping an empty stack does nothing,
// so the first call needs no special case.
void push_bar(GtkWidget *bar, const std::string &text)
{
    guint id = gtk_statusbar_get_context_id(GTK_STATUSBAR(bar), "glarea");
    gtk_statusbar_pop(GTK_STATUSBAR(bar), id);
    gtk_statusbar_push(GTK_STATUSBAR(bar), id, text.c_str());
}

// Runs when the window's document reports STALE_UNDO_CONTROLS. Buttons and menu items are set from
// the same undo_state, so toolbar and menu agree. Buttons or items that do not exist are passed
// over.
void undo_controls(builder_win *b)
{
    const undo_state state = get_undo_state(b->edit.undo_history());
    const undo_state *st = &state;
    // action_name is told no size, so an action's name must fit 24 characters and the terminator.
    // With "Undo " before it the tip then needs at most 30 of its 40 bytes.
    char name[25], tip[40];
    GtkWidget *undo_item =
        builder_item_factory ? gtk_item_factory_get_widget(builder_item_factory, "/Edit/Undo") : nullptr;
    GtkWidget *redo_item =
        builder_item_factory ? gtk_item_factory_get_widget(builder_item_factory, "/Edit/Redo") : nullptr;
    if (b->undo_button) {
        gtk_widget_set_sensitive(b->undo_button, st->can_undo);
        action_name((int)st->undo_kind, name);
        std::snprintf(tip, sizeof tip, "Undo %s", name);
        gtk_tooltips_set_tip(b->tips, b->undo_button, tip, nullptr);
    }
    if (b->redo_button) {
        gtk_widget_set_sensitive(b->redo_button, st->can_redo);
        // With nothing to redo the button goes insensitive and keeps its
        // tooltip: there is no step to name.
        if (st->can_redo) {
            action_name((int)st->redo_kind, name);
            std::snprintf(tip, sizeof tip, "Redo %s", name);
            gtk_tooltips_set_tip(b->tips, b->redo_button, tip, nullptr);
        }
    }
    if (undo_item) gtk_widget_set_sensitive(undo_item, st->can_undo);
    if (redo_item) gtk_widget_set_sensitive(redo_item, st->can_redo);
}

// The handler that create_builder_window registers, with the window record as its data; null data
// gives a message box without a parent window.
void builder_message_box(const char *text, const char *title, int type, void *data)
{
    builder_win *b = static_cast<builder_win *>(data);
    quick_message(text, title, type, b ? b->window : nullptr);
}

// The status line: tool name, hint, and four mode boxes that take clicks.
void make_status_line(builder_win *b, GtkWidget *vbox)
{
    GtkWidget *line = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), line, FALSE, FALSE, 0);
    b->bars[0] = gtk_statusbar_new();
    gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(b->bars[0]), FALSE);
    gtk_widget_set_size_request(b->bars[0], 180, -1);
    gtk_box_pack_start(GTK_BOX(line), b->bars[0], FALSE, FALSE, 0);
    b->status = gtk_statusbar_new();
    gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(b->status), FALSE);
    gtk_box_pack_start(GTK_BOX(line), b->status, TRUE, TRUE, 0);
    static const char *const keys[5] = {"status_tool", "status_mode", "status_torsion", "status_select",
                                        "status_ffld"};
    // The bars are also stored on the window under string keys, so code that holds only the widget
    // can find them.
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::status_bar, b->status);
    g_object_set_data(G_OBJECT(b->window), keys[0], b->bars[0]);
    // The four mode bars sit in event boxes, because a status bar has no X window of its own to
    // receive presses or show a background. The handler gets k - 1, the numbering of
    // mode_box_pressed: k = 1 gives 0 for build mode, k = 4 gives 3 for force field. Only the last
    // bar, at the window's corner, has the resize grip.
    for (int k = 1; k < 5; ++k) {
        b->bars[k] = gtk_statusbar_new();
        gtk_statusbar_set_has_resize_grip(GTK_STATUSBAR(b->bars[k]), k == 4);
        gtk_widget_set_size_request(b->bars[k], 140, -1);
        GtkWidget *ebox = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(ebox), b->bars[k]);
        gtk_widget_add_events(ebox, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(ebox, "button-press-event", G_CALLBACK(mode_box_pressed), GINT_TO_POINTER(k - 1));
        gtk_box_pack_start(GTK_BOX(line), ebox, FALSE, FALSE, 0);
        g_object_set_data(G_OBJECT(b->window), keys[k], b->bars[k]);
        // Only the build mode's box is kept, since set_status_message colours it.
        if (k == 1) {
            b->mode_box = ebox;
            g_object_set_data(G_OBJECT(b->bars[k]), velmol::object_key::event_box, ebox);
        }
    }
}

// Ends everything that still holds the record before freeing it. The pending sources go first, as
// close_after_open would otherwise run with a deleted b; runs and side windows are closed while
// the molecule still exists; the record itself goes last.
void window_destroyed(GtkWidget *, gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    if (b->close_source) g_source_remove(b->close_source);
    if (b->motion_idle) g_source_remove(b->motion_idle);
    constraints_window_close(b);
    ffldsym_window_close(b);
    if (b->opt) progress_cancel(b->opt);
    symmetry_window_closing(b);
    b->edit.close();
    // The handler's data is b, so it must be dropped before the delete below.
    set_builder_message_handler(nullptr, nullptr);
    builder_movie_close(b);
    if (b->md.model) destroy_bmodel(b->md.model);
    if (b->segment) destroy_model(b->segment);
    // Gives back the reference that create_builder_window took with g_object_ref_sink.
    if (b->tips) g_object_unref(b->tips);
    if (builder_item_factory && g_object_get_data(G_OBJECT(b->window), velmol::object_key::item_factory) ==
                                    (gpointer)builder_item_factory)
        builder_item_factory = nullptr;
    delete b;
}

// The close File/Quit does, for a close asked for during an open.
gboolean close_after_open(gpointer data)
{
    builder_win *b = static_cast<builder_win *>(data);
    // Returning FALSE removes this source, so its id is cleared first; otherwise window_destroyed,
    // reached through the destroy below, would try to remove it as well.
    b->close_source = 0;
    // FALSE from window_delete means the close may go on. No delete event is being handled here,
    // so GTK does not destroy the window by itself. After the destroy b is gone and must not be
    // touched.
    if (!window_delete(b->window, nullptr, nullptr)) gtk_widget_destroy(b->window);
    return FALSE;
}

}  // namespace

file_open_guard::file_open_guard(builder_win *win) : b(win)
{
    b->opens++;
}

// Guards nest: builder_open_file makes opens 1 and read_molecule_file makes it 2. When the read
// ends the count drops to 1 and the close still waits; only the outer guard brings it to 0 and
// queues the close. The test of close_source keeps a second close from being queued.
file_open_guard::~file_open_guard()
{
    // from the main loop: the caller of the open still uses the window
    if (--b->opens == 0 && b->close_asked && !b->close_source) {
        b->close_asked = false;
        b->close_source = g_idle_add(close_after_open, b);
    }
}

model_read read_molecule_file(builder_win *b, const char *path)
{
    file_open_guard open(b);
    // No edit or second open while a converter runs: the read goes into
    // the molecule and the window as they were when it began.
    GtkWidget *content = gtk_bin_get_child(GTK_BIN(b->window));
    // Asks for the content's own flag, so that a read begun while the content is already
    // insensitive leaves it so and the outer caller turns it on again. Only the content is
    // switched off, not the window, so a close request still arrives and window_delete can note
    // it.
    const gboolean was_sensitive = content && GTK_WIDGET_SENSITIVE(content);
    if (was_sensitive) gtk_widget_set_sensitive(content, FALSE);
    model_read read = read_input(path, b->conf->converters);
    if (was_sensitive) gtk_widget_set_sensitive(content, TRUE);
    return read;
}

// Looks first for the record on the widget's toplevel. A popped-up menu lives in a toplevel of its
// own without that record, hence the second way through the item factory's menu bar. That way also
// answers for a null widget or one of an unrelated window, so a result does not prove that w is
// inside the builder window.
builder_win *win_of(GtkWidget *w)
{
    GtkWidget *top = w ? gtk_widget_get_toplevel(w) : nullptr;
    if (top && g_object_get_data(G_OBJECT(top), velmol::object_key::builder)) {
        return static_cast<builder_win *>(g_object_get_data(G_OBJECT(top), velmol::object_key::builder));
    }
    // Menus and their items belong to the window the item factory was made for.
    if (builder_item_factory) {
        GtkWidget *bar = gtk_item_factory_get_widget(builder_item_factory, "<main>");
        GtkWidget *t = bar ? gtk_widget_get_toplevel(bar) : nullptr;
        if (t && g_object_get_data(G_OBJECT(t), velmol::object_key::builder))
            return static_cast<builder_win *>(g_object_get_data(G_OBJECT(t), velmol::object_key::builder));
    }
    return nullptr;
}

bmodel *mol(builder_win *b)
{
    return b ? b->md.model : nullptr;
}

// The hint bar: the tool's hint, or what a command has to say.
void set_status(builder_win *b, const std::string &text)
{
    // Kept apart from the bar, as builder_status_text returns this string.
    b->status_text = text;
    if (b->status) push_bar(b->status, text);
}

// The six bars of the status line from the molecule's state.
void set_status_message(builder_win *b)
{
    bmodel *m = mol(b);
    // d is read only after this test, so a call before the molecule or the bars exist does
    // nothing.
    if (!m || !b->bars[0]) return;
    const build_disp_opt *d = m->build->display;
    GdkColor c;
    c.pixel = 0;
    // GdkColor channels have 16 bits: with build_mode set the box is light red (FFFF, 6666, 6666),
    // without it light green (6666, FFFF, 6666).
    c.red = d->build_mode ? 0xFFFF : 0x6666;
    c.green = d->build_mode ? 0x6666 : 0xFFFF;
    c.blue = 0x6666;
    for (GtkStateType st : {GTK_STATE_NORMAL, GTK_STATE_ACTIVE, GTK_STATE_PRELIGHT})
        gtk_widget_modify_bg(b->mode_box, st, &c);
    const int tool = m->build->tool;
    // A tool number outside 0 to 25 leaves the hint bar as it is. Within the range the tool's hint
    // replaces whatever a command wrote there, so a command's own text must be set after this
    // call.
    if (tool >= 0 && tool <= 25) set_status(b, builder_tool_hint(tool));
    push_bar(b->bars[0], builder_tool_name(tool));
    push_bar(b->bars[1], builder_mode_text(0, d->build_mode));
    push_bar(b->bars[2], builder_mode_text(1, d->torsion_mode));
    push_bar(b->bars[3], builder_mode_text(2, d->selection_mode));
    push_bar(b->bars[4], builder_mode_text(3, m->ffld));
}

// With motion_depth 0 this draws before returning. Within a motion it only invalidates the area,
// so several redraws of one motion end in a single drawing, and draw_queued records that this
// drawing is still to come.
void redraw(builder_win *b)
{
    if (!b || b->motion_depth == 0) {
        // A null b comes here too; redraw_now returns without drawing.
        redraw_now(b);
        return;
    }
    constraints_win_follow(b);
    if (!b->area || !GTK_WIDGET_REALIZED(b->area)) return;
    gdk_window_invalidate_rect(b->area->window, nullptr, FALSE);  // the whole area
    // an area that is not shown gets no update to wait for
    if (gdk_window_is_viewable(b->area->window)) b->draw_queued = true;
}

void redraw_now(builder_win *b)
{
    if (b) constraints_win_follow(b);
    if (!b || !b->area || !GTK_WIDGET_REALIZED(b->area)) return;
    gdk_window_invalidate_rect(b->area->window, nullptr, FALSE);  // the whole area
    // Without this the invalidated area would wait for the main loop; processing the updates here
    // delivers the expose before the function returns.
    gdk_window_process_updates(b->area->window, FALSE);
}

void changed(builder_win *b, unsigned changes)
{
    if (b) b->edit.changed(changes);
}

void install_molecule(builder_win *b, bmodel *m, const char *path)
{
    // The force field is the window's choice, not the file's.
    m->ffld = b->md.model ? b->md.model->ffld : 1;
    // so is the tool the toolbar shows
    if (b->md.model && b->md.model->build && m->build) {
        m->build->tool = b->md.model->build->tool;
        m->build->move_mode = b->md.model->build->move_mode;
        m->build->select_mode = b->md.model->build->select_mode;
    }
    // Needs the old molecule as well, like the settings copied above, so it must stay before
    // destroy_bmodel.
    builder_movie_follow(m, b->md.model);
    if (b->md.model) destroy_bmodel(b->md.model);
    b->md.model = m;
    m->build->display->main_window = b->window;
    // The aspect is width over height, so a height of 0 is kept out.
    if (b->area && b->area->allocation.height > 0) m->build->display->aspect = area_aspect(b);
    // Cuts a path that is too long; builder_open_file turns such paths away beforehand.
    g_strlcpy(b->md.file_name, path, sizeof b->md.file_name);
    gtk_window_set_title(GTK_WINDOW(b->window), builder_title(path).c_str());
    get_bounding_box(m);
    vzero(b->md.look_at);
    zoom_out(&b->md);
    // The services are set up for one molecule, so they are installed again, and only after
    // b->md.model points to the new one.
    install_services(b);
    b->edit.restart();
    set_status_message(b);
}

// A new molecule keeps the window's display choices; the drawing-plane
// arrays stay the new molecule's own.
void keep_display(bmodel *to, const bmodel *from)
{
    if (!from || !to->build || !from->build) return;
    // Copies the whole record, then puts back the new molecule's plane arrays. Otherwise it would
    // refer to arrays of the old molecule, which install_molecule destroys soon after. The plane
    // starts switched off, as the old plane is not taken over. Must run before install_molecule,
    // while from still exists.
    build_disp_opt keep = *from->build->display;
    keep.plane_points = to->build->display->plane_points;
    keep.plane_corners = to->build->display->plane_corners;
    keep.plane_on = keep.plane_shown = 0;
    *to->build->display = keep;
}

// The order of the tests matters: an open under way postpones the close, a run is cancelled and
// the window stays, and only an idle window asks the quit question. A close during an optimizer
// run therefore just stops the run; a later one, once b->opt is null, reaches the question.
gboolean window_delete(GtkWidget *w, GdkEvent *, gpointer)
{
    builder_win *b = win_of(w);
    if (!b || !mol(b)) return FALSE;
    // A converter's read runs the main loop, so this can be called in the middle of an open.
    // Destroying the window now would free the record that the read still uses; the last
    // file_open_guard does the close later.
    if (b->opens > 0) {
        b->close_asked = true;
        return TRUE;
    }
    if (b->opt) {
        progress_cancel(b->opt);
        return TRUE;
    }
    if (b->sym_run) {
        symmetry_window_closing(b);
        return TRUE;
    }
    return quit_question(b) ? FALSE : TRUE;
}

}  // namespace builder_gtk

using namespace builder_gtk;

model_data *builder_view_of(GtkWidget *widget)
{
    builder_win *b = win_of(widget);
    return b ? &b->md : nullptr;
}

GtkWidget *builder_window_of(GtkWidget *widget)
{
    builder_win *b = win_of(widget);
    return b ? b->window : nullptr;
}

GtkWidget *builder_glarea(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b ? b->area : nullptr;
}

void builder_redraw(GtkWidget *window)
{
    redraw(win_of(window));
}

// Passes the path to the expose handler as object data of the area and reads the handler's result
// back the same way. Returns 0 when the area is not realized, as there is nothing to draw into
// yet.
int builder_capture_now(GtkWidget *window, const char *path)
{
    builder_win *b = win_of(window);
    if (!b || !path || !b->area || !GTK_WIDGET_REALIZED(b->area)) return 0;
    // Cleared so that the result of an earlier capture cannot count as this one's.
    g_object_set_data(G_OBJECT(b->area), velmol::object_key::capture_result, nullptr);
    g_object_set_data(G_OBJECT(b->area), velmol::object_key::capture_path, (gpointer)path);
    // Drawn here and now: an expose from the server may come late or, while
    // the area is covered, only for part of it.
    area_expose(b->area, nullptr, b);
    // Only the caller's pointer was stored, not a copy, so it must not stay behind after the
    // return; a later expose would also find it and capture again.
    g_object_set_data(G_OBJECT(b->area), velmol::object_key::capture_path, nullptr);
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b->area), velmol::object_key::capture_result)) == 1;
}

// The pointer leads into status_text: it holds until the next set_status or the end of the window,
// so a caller that keeps the text must copy it.
const char *builder_status_text(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b ? b->status_text.c_str() : "";
}

// Quick and full optimizer runs both count, as both keep their progress in b->opt; a symmetrizer
// run does not, as it has sym_run.
int builder_optimizer_running(GtkWidget *window)
{
    builder_win *b = win_of(window);
    return b && b->opt;
}

void builder_new_molecule(GtkWidget *window)
{
    builder_win *b = win_of(window);
    if (!b || b->opt) return;
    bmodel *m = create_empty_bmodel();
    if (!m) return;
    // Must come before install_molecule, which destroys the molecule whose display choices are
    // copied here.
    keep_display(m, mol(b));
    builder_edit::held once(b->edit);
    install_molecule(b, m, "untitled");
    changed(b, DOC_MODEL);
}

// Returns 0 without touching the current molecule when an optimizer runs, the path is too long or
// the read fails; otherwise the result is that of replace_bmodel.
int builder_open_file(GtkWidget *window, const char *path)
{
    builder_win *b = win_of(window);
    if (!b || b->opt || !path) return 0;
    // A length equal to the array's size is refused too, since the terminator needs a byte.
    if (std::strlen(path) >= sizeof b->md.file_name) {
        quick_message("The file name is too long.", "Open", QM_ERROR, b->window);
        return 0;
    }
    // Held to the end of the function, so a close asked for during the read also waits for the
    // replacement and for any error message.
    file_open_guard open(b);
    reader_notes_to_stdout notes;
    file_gave gave;
    bmodel *m = nullptr;
    const char *dot = std::strrchr(path, '.');
    // "-" and names ending in exactly ".vlb" are read as build files. The comparison minds case,
    // so "a.VLB" goes to read_molecule_file.
    if (std::strcmp(path, "-") == 0 || (dot && std::strcmp(dot, ".vlb") == 0)) {
        bmodel_read read = read_build_file(path);
        // What the file gave is copied out here, because read ends with this block while
        // replace_bmodel needs the facts below.
        gave = read;
        m = read.release();
    } else if (model_read read = read_molecule_file(b, path)) {
        gave = read;
        // the conversion frees the viewer molecule once it has copied it
        model *v = read.release();
        model_to_bmodel(&m, v);
        // Without a result the conversion has not taken v over, so it is freed here.
        if (!m) destroy_model(v);
    }
    if (!m) {
        char text[CONF_PATH + 64];
        std::snprintf(text, sizeof text, "Error reading input file %s", path);
        quick_message(text, "Open", QM_ERROR, b->window);
        return 0;
    }
    return replace_bmodel(b, m, gave.bonds_given, gave.sybyl_given, gave.uff_given, path, 0);
}

int builder_save_file(GtkWidget *window, const char *path)
{
    builder_win *b = win_of(window);
    if (!b || !mol(b) || b->opt || !path) return 0;
    if (std::strlen(path) >= sizeof b->md.file_name) {
        quick_message("The file name is too long.", "Save", QM_ERROR, b->window);
        return 0;
    }
    // Remembered before the save so that an export can put it back, whatever the writer does to
    // the flag.
    unsigned char was_modified = mol(b)->build->modified;
    int r = save_build_model(path, mol(b));
    const char *dot = std::strrchr(path, '.');
    const int build_file = dot && std::strcmp(dot, ".vlb") == 0;
    if (r != 1) {
        char text[CONF_PATH + 64];
        std::snprintf(text, sizeof text,
                      r == -2 ? "No extension in file name %s" : "Error writing to file %s\n", path);
        quick_message(text, "Save", QM_ERROR, b->window);
        return 0;
    }
    // Only a build file keeps everything: another format leaves the
    // unsaved-changes question in place.
    if (!build_file) {
        // Saving "a.pdb" returns 1 but keeps the flag, the window's file name and its title; only
        // a ".vlb" save goes on to change those.
        mol(b)->build->modified = was_modified;
        return 1;
    }
    mol(b)->build->modified = 0;
    update_recent_files(path);
    g_strlcpy(b->md.file_name, path, sizeof b->md.file_name);
    gtk_window_set_title(GTK_WINDOW(b->window), builder_title(path).c_str());
    set_status(b, std::string("Saved ") + path);
    return 1;
}

int cur_element_changed(GtkWidget *window, int element)
{
    return palette_element_changed(win_of(window), element);
}

// Picks a tool by pressing its toolbar button, so the button's own handler runs as for a click.
// Setting a button that is already active emits no signal. The limit of 22 is the size of
// tool_buttons.
void builder_set_tool(GtkWidget *window, int tool)
{
    builder_win *b = win_of(window);
    if (!b || tool < 0 || tool >= 22) return;
    gtk_widget_set_sensitive(b->tool_buttons[tool], TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->tool_buttons[tool]), TRUE);
}

void builder_gtk::fit_side_frame(builder_win *b)
{
    // The side frame's height makes the window's, so that the status line
    // stays in sight.
    GtkWidget *side = GTK_WIDGET(g_object_get_data(G_OBJECT(b->window), velmol::object_key::segment_frame));
    if (!side || !gtk_widget_get_parent(side)) return;
    // Drops the height set by an earlier call; otherwise the measurements below would return that
    // height instead of what the palettes need.
    gtk_widget_set_size_request(side, -1, -1);
    GtkRequisition content, row, natural;
    gtk_widget_size_request(side, &content);
    gtk_widget_size_request(gtk_widget_get_parent(side), &row);
    gtk_widget_size_request(b->window, &natural);
    const int screen = gdk_screen_get_height(gtk_window_get_screen(GTK_WINDOW(b->window)));
    // The window's height less the row's is what menu, toolbars, status line and info text take.
    // With a natural height of 900 and a row of 600, 300 is passed on for them, beside the
    // palettes' own need and the screen's height.
    gtk_widget_set_size_request(
        side, -1, builder_side_frame_height(natural.height - row.height, content.height, screen));
}

// Builds the window in an order that later steps rely on: the record is attached before any
// widgets are made, the status line exists before install_molecule fills it, and the molecule
// exists before menu items are set. Returns null only when no GL mode fits; a file that cannot be
// opened still leaves a window with the empty molecule.
GtkWidget *create_builder_window(const configuration &conf, const char *file_name, int gl_mode)
{
    GdkGLConfig *config =
        gdk_gl_config_new_by_mode((GdkGLConfigMode)(gl_mode | GDK_GL_MODE_DOUBLE | GDK_GL_MODE_DEPTH));
    // A mode the display cannot give (stereo on most) ends the start; a
    // plain window in its place would hide that the mode was not had.
    if (!config) {
        std::fputs("No appropriate OpenGL-capable visual found.\n", stdout);
        std::fflush(stdout);
        return nullptr;
    }
    builder_win *b = new builder_win;
    b->conf = &conf;
    // a new window starts from the configuration's switches
    b->md.switches = conf.switches;
    // The rest of quat is zero from the record's initialisation, so this makes it the unit
    // quaternion, no rotation.
    b->md.quat[3] = 1;
    b->tips = gtk_tooltips_new();
    g_object_ref_sink(b->tips);
    b->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // win_of finds the record through this, so it must be set before callbacks can ask for the
    // window.
    g_object_set_data(G_OBJECT(b->window), velmol::object_key::builder, b);
    attach_view_record(b->window, &b->md);
    attach_document(b->window, &b->doc);
    // The watchers capture the bare pointer b; the document is a member of the same record, so
    // they do not outlive it.
    b->doc.watch(STALE_PICTURE, [b](unsigned) { redraw(b); });
    b->doc.watch(STALE_UNDO_CONTROLS, [b](unsigned) { undo_controls(b); });
    b->doc.watch(STALE_INFO, [b](unsigned) { binfo_win_follow(b); });
    gtk_window_set_title(GTK_WINDOW(b->window), builder_title("untitled").c_str());
    g_signal_connect(b->window, "delete-event", G_CALLBACK(window_delete), nullptr);
    g_signal_connect(b->window, "destroy", G_CALLBACK(window_destroyed), b);

    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(b->window), vbox);
    gtk_box_pack_start(GTK_BOX(vbox), make_menu(b), FALSE, FALSE, 0);
    // The upper toolbar is wider than many screens: it scrolls sideways
    // when the window is narrower, and the window opens as wide as the
    // screen allows.
    GtkWidget *top_bar = make_top_bar(b);
    GtkWidget *top_scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(top_scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_NEVER);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(top_scroll), top_bar);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(top_scroll))), GTK_SHADOW_NONE);
    gtk_box_pack_start(GTK_BOX(vbox), top_scroll, FALSE, FALSE, 0);
    GtkWidget *hbox = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(vbox), hbox, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(hbox), make_tool_bar(b), FALSE, FALSE, 0);

    make_gl_area(b, config);
    gtk_box_pack_start(GTK_BOX(hbox), b->area, TRUE, TRUE, 0);
    GtkWidget *side = create_segment_frame(b);
    if (side) gtk_box_pack_start(GTK_BOX(hbox), side, FALSE, FALSE, 2);
    install_ui(b, vbox, hbox);

    make_status_line(b, vbox);

    set_builder_message_handler(builder_message_box, b);
    bmodel *m = create_empty_bmodel();
    // the first molecule shows what the window's switches say
    init_build_disp_opt(m->build->display, b->md.switches);
    install_molecule(b, m, "untitled");
    builder_movie_create(b);
    // The suite's own optimizer is the Universal force field's.
    set_item("/Optimize/Force Field/Universal", 1);
    const build_disp_opt *d = m->build->display;
    // Setting an item runs its callback, which is why the molecule is installed by now. The items
    // take their state from the molecule's display record, so menu and picture start out alike.
    set_item("/Display/Labels", d->labels_shown);
    set_item("/Display/Coordinates", d->coords_shown);
    set_item("/Display/Hydrogen Hide", d->h_hide);
    set_item("/Build/Zoom Animation", d->zoom_anim_on);
    set_item("/Build/Connect Animation", d->connect_anim_on);
    set_item("/Build/Chiral Animation", d->chiral_anim_on);
    set_item("/Build/Auto Selection", d->selection_mode);
    set_item("/Build/Auto Torsion", d->torsion_mode);
    element_sensitivity(b);
    files_window_ready(b);
    symmetry_menu_sensitivity(b);
    // (measured with the parts shown: a box leaves hidden children out)
    gtk_widget_show_all(vbox);
    GdkScreen *screen = gtk_window_get_screen(GTK_WINDOW(b->window));
    fit_side_frame(b);
    GtkRequisition whole, bar;
    gtk_widget_size_request(b->window, &whole);
    // Asked of the toolbar itself, since the scrolled window around it does not request the bar's
    // full width and whole.width therefore leaves it out.
    gtk_widget_size_request(top_bar, &bar);
    const int screen_w = gdk_screen_get_width(screen);
    gtk_window_set_default_size(GTK_WINDOW(b->window), builder_window_width(whole.width, bar.width, screen_w),
                                -1);
    gtk_widget_show_all(b->window);
    if (file_name) builder_open_file(b->window, file_name);
    // Sets the bars once more, for the molecule that the window ends up with after the open.
    set_status_message(b);
    return b->window;
}

}  // namespace velmol
