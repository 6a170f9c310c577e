// The Job Parameters window: layout, handlers and the mirror of the form
// record onto the controls.
#include "quickdeck/form.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velmol/core/gtk/dialogs.h"
#include "velmol/core/gtk/file_chooser.h"
#include "velmol/core/gtk/object_keys.h"
#include "util/indexes.h"

namespace quickdeck {

namespace {

// Climbs from any control to its toplevel window and reads the form record that
// create_qdeck_window stored there. The result is null when the toplevel carries no such record,
// which is why the handlers test it before use.
qdeck_form *form_of(GtkWidget *w)
{
    GtkWidget *top = gtk_widget_get_toplevel(w);
    return static_cast<qdeck_form *>(g_object_get_data(G_OBJECT(top), velmol::object_key::qdeck_form));
}

// Returns a copy, because the pointer GTK hands out belongs to the entry and goes stale at the
// next edit. A null text becomes the empty string.
std::string entry_text(GtkWidget *entry)
{
    const char *t = gtk_entry_get_text(GTK_ENTRY(entry));
    return t ? t : "";
}

// Save, Cancel and the destruction of the window can each lead here. Only the first call counts:
// without the ended flag a second one could quit an outer main loop. The window itself stays;
// destroy_qdeck_form removes it.
void end_form(qdeck_form *q)
{
    if (q->ended) return;
    q->ended = true;
    // gtk_main_quit needs a running loop. When the window goes away while none runs, setting the
    // flag is enough.
    if (gtk_main_level() > 0) gtk_main_quit();
}

// A read-only combo with an entry, offering the texts in order and showing
// the first.
void create_combo(GtkWidget **combo, GtkWidget **entry, const char *const *texts, int count)
{
    *combo = gtk_combo_box_text_new_with_entry();
    // A null text still takes a place as an empty item, so that item numbers in the list stay
    // equal to indexes in texts.
    for (int i = 0; i < count; i++)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(*combo), texts[i] ? texts[i] : "");
    *entry = gtk_bin_get_child(GTK_BIN(*combo));
    // This stops typing only. The program can still set the entry, which show_combo_text relies on
    // for a text that is not in the list.
    gtk_editable_set_editable(GTK_EDITABLE(*entry), FALSE);
    if (count > 0) gtk_combo_box_set_active(GTK_COMBO_BOX(*combo), 0);
    gtk_widget_show(*combo);
}

// Shows text in a combo: its list entry when it has one (so that the list
// opens on it), else the text alone.
void show_combo_text(GtkWidget *combo, GtkWidget *entry, const std::string &text)
{
    // Leaving an equal text alone spares the control a needless change of selection.
    if (entry_text(entry) == text) return;
    int i = combo_index_of(combo, text.c_str());
    // Activating a list item makes GTK fill the entry by itself. A negative index clears the
    // selection instead, and the text is then written straight into the entry.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), i);
    if (i < 0) gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
}

void set_sensitive(GtkWidget *w, bool on)
{
    gtk_widget_set_sensitive(w, on ? TRUE : FALSE);
}

void set_active(GtkWidget *toggle, bool on)
{
    // GTK's state is an int, so it is made a bool before the comparison. For a radio button,
    // switching one on makes GTK switch off the others of its group, so callers set only the one
    // that is to be on.
    if (bool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle))) != on)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on ? TRUE : FALSE);
}

void show_preview(qdeck_form *q)
{
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(q->preview_text));
    // Whatever the bytes of a name in it, the view shows the whole deck.
    const std::string shown = shown_bytes(q->f.preview);
    // The comparison is made in the shown form, since that is what the buffer holds. Setting the
    // same text again would lose the user's cursor, selection and scroll position.
    if (preview_text_of(q) == shown) return;
    gtk_text_buffer_set_text(buf, shown.data(), int(shown.size()));
    // After the replacement the insert mark stands at the end of the new text, so the view moves
    // towards the last lines of the deck, with the left edge in sight, as far as the scroll range
    // allows.
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(q->preview_text), gtk_text_buffer_get_insert(buf), 0.4, TRUE,
                                 0.0, 1.0);
}

// The note row is visible only while preview_behind_text has something to say. It is marked
// no-show-all when it is built, so the gtk_widget_show_all at the end of create_qdeck_window
// cannot reveal an empty note.
void show_preview_note(qdeck_form *q)
{
    std::string note = preview_behind_text(q->f);
    if (note.empty()) {
        gtk_widget_hide(q->preview_note);
        return;
    }
    gtk_label_set_text(GTK_LABEL(q->preview_note_label), note.c_str());
    gtk_widget_show(q->preview_note);
}

// The button tells whether pressing it will write a file. Both sync_controls and on_buffer_changed
// call this, because editing the preview alone can change the answer.
void show_save_label(qdeck_form *q)
{
    bool save = save_would_write(q->f);
    gtk_button_set_label(GTK_BUTTON(q->button_save), save ? "Save" : "OK");
}

// The form record onto the controls; the rules have decided already.
void sync_controls(qdeck_form *q)
{
    form_state &f = q->f;
    // Setting a control emits the same signal as a user's action. While this count is above zero
    // the change handlers return at once; without it every control set below would run the rules
    // again from inside this function. A count, unlike a flag, also survives nesting.
    q->syncing++;
    set_active(q->rb_qdk_job[f.job], true);
    for (int j = 0; j < 2; j++) {
        set_sensitive(q->combo_qdk[j], f.job_combo_sensitive[j]);
        show_combo_text(q->combo_qdk[j], q->entry_combo_qdk[j], f.job_type[j]);
    }
    // The basis name goes through shown_bytes just as the list items did in create_qdeck_page, so
    // a name with unusual bytes still matches its own item.
    show_combo_text(q->combo_basis_qdk, q->qdk_entry_basis, shown_bytes(f.basis_entry));
    show_combo_text(q->combo_DFT_type_qdk, q->qdk_entry_DFT_type, f.dft_entry);
    show_combo_text(q->combo_SEMI_type_qdk, q->qdk_entry_SEMI_type, f.semi_entry);
    set_sensitive(q->combo_basis_qdk, f.basis_sensitive);
    set_sensitive(q->label_basis_qdk, f.basis_sensitive);
    set_sensitive(q->combo_DFT_type_qdk, f.dft_sensitive);
    set_sensitive(q->label_DFT_qdk, f.dft_sensitive);
    set_sensitive(q->combo_SEMI_type_qdk, f.semi_sensitive);
    set_sensitive(q->label_SEMI_qdk, f.semi_sensitive);
    for (int b = 0; b < kPropButtons; b++) {
        set_active(q->qdk_checkb_prop[b], f.check_on[b]);
        set_sensitive(q->qdk_checkb_prop[b], f.check_sensitive[b]);
    }
    // Without a build file the geometry can only be included.
    bool geom = f.has_build_file && f.geom_mode_sensitive;
    set_sensitive(q->input_label, f.has_build_file);
    set_sensitive(q->g_label, geom);
    set_sensitive(q->rb_referenced, geom);
    set_sensitive(q->rb_included, geom);
    // Mode 0 selects Referenced and any other value Included. Without a build file the pair is
    // greyed out and keeps the choice it last showed.
    if (f.has_build_file) set_active(q->m->geom_mode ? q->rb_included : q->rb_referenced, true);
    set_active(q->m->input_style ? q->rb_pople : q->rb_vel, true);
    show_preview(q);
    show_preview_note(q);
    show_save_label(q);
    q->syncing--;
    // Each message is opened once: dialogs_shown remembers how far earlier calls got. With three
    // texts in the list and dialogs_shown at 1, the second and third open now. This depends on the
    // list only growing while the form lives. create_dialog returns without waiting, so several
    // boxes can be open together.
    while (q->dialogs_shown < f.dialogs.size())
        create_dialog(f.dialogs[q->dialogs_shown++].c_str(), q->window);
}

// A line of a message box holds about this many pixels of text; a longer
// name wraps, and a text taller than kMessageMaxHeight scrolls, so that the
// box with its OK button fits a 1024 x 768 screen.
const int kMessageWidth = 520, kMessageMaxHeight = 440;

// A type not listed here gets the information icon, so a message is never left without one.
const char *message_icon(int type)
{
    switch (type) {
        case velmol::QM_ERROR:
            return GTK_STOCK_DIALOG_ERROR;
        case velmol::QM_WARNING:
            return GTK_STOCK_DIALOG_WARNING;
        case velmol::QM_QUESTION:
            return GTK_STOCK_DIALOG_QUESTION;
        default:
            return GTK_STOCK_DIALOG_INFO;
    }
}

// The question before kept preview text is replaced.
bool ask_replace(const std::string &question, void *data)
{
    qdeck_form *q = static_cast<qdeck_form *>(data);
    // The question runs its own event loop, in which the user could try to close the form. The
    // raised count makes on_window_delete refuse that, so the controls still exist when the
    // waiting handler goes on.
    q->in_dialog++;
    // Only the value 1, given by the Replace button, replaces the text; any other answer keeps it.
    bool replace = velmol::question_dialog_2b(q->window, question.c_str(), "Replace", 1, "Keep", 0) == 1;
    q->in_dialog--;
    return replace;
}

// Serves both as the callback through which a save reports and as the box for a refused field. It
// returns only when the box is answered, or at once when messages are unattended, so the caller's
// next step waits for the user.
void show_save_message(const save_message &msg, void *data)
{
    qdeck_form *q = static_cast<qdeck_form *>(data);
    q->in_dialog++;
    show_message_box(msg.text.c_str(), msg.title.c_str(), msg.type, q->window);
    q->in_dialog--;
}

// A text field refused its new text: the field gets back the text in force
// (the model's), and the box says why.
void refuse_field_text(qdeck_form *q, GtkWidget *e, const std::string &in_force, const std::string &why)
{
    // Putting the old text back emits "changed" too. The count keeps the entry's handler from
    // taking it as new input, and it comes down again before the box opens.
    q->syncing++;
    gtk_entry_set_text(GTK_ENTRY(e), in_force.c_str());
    q->syncing--;
    show_save_message({3, "Input File Problem", why}, q);
}

// Handlers. Each stands aside while the window sets its own controls.

void on_entry_job_info_changed(GtkEditable *e, gpointer data)
{
    qdeck_form *q = form_of(GTK_WIDGET(e));
    if (!q || q->syncing) return;
    std::string t = entry_text(GTK_WIDGET(e));
    // connect_handlers passes 0 for the title entry and 1 for the memory entry.
    const bool title = GPOINTER_TO_INT(data) == 0;
    std::string refused =
        title ? form_set_title(q->f, *q->m, t.c_str()) : form_set_memory(q->f, *q->m, t.c_str());
    if (!refused.empty()) {
        refuse_field_text(q, GTK_WIDGET(e), title ? q->m->title : q->m->memory, refused);
        return;
    }
    // sync_controls does not write to the title, memory, charge, symmetry, multiplicity or
    // filename entries, so the cursor stays where the user is typing while the preview and the
    // other controls follow.
    sync_controls(q);
}

void on_entry_geom_changed(GtkEditable *e, gpointer data)
{
    qdeck_form *q = form_of(GTK_WIDGET(e));
    if (!q || q->syncing) return;
    std::string t = entry_text(GTK_WIDGET(e));
    std::string refused;
    // The slot is the index into geom_options: 0 symmetry, 1 charge, 2 multiplicity. The same
    // number picks the text to restore after a refusal, so the switch and the array must keep the
    // same order.
    const int slot = GPOINTER_TO_INT(data);
    switch (slot) {
        case 0:
            refused = form_set_symmetry(q->f, *q->m, t.c_str());
            break;
        case 1:
            refused = form_set_charge(q->f, *q->m, t.c_str());
            break;
        // The multiplicity's own rule runs inside, after the text is stored.
        default:
            refused = form_set_multiplicity(q->f, *q->m, t.c_str());
            break;
    }
    if (!refused.empty()) {
        refuse_field_text(q, GTK_WIDGET(e), q->m->geom_options[slot], refused);
        return;
    }
    sync_controls(q);
}

// The Filename entry is in no model: the text it last took is the one in force.
void on_entry_fname_changed(GtkEditable *e, gpointer)
{
    qdeck_form *q = form_of(GTK_WIDGET(e));
    if (!q || q->syncing) return;
    std::string t = entry_text(GTK_WIDGET(e));
    // Save takes the bytes the text stands for: "\x00" would cut the name.
    std::string refused = field_text_refusal("Filename", bytes_from_shown(t));
    if (!refused.empty()) {
        refuse_field_text(q, GTK_WIDGET(e), q->fname_in_force, refused);
        return;
    }
    // Kept as shown, escapes included, and not as decoded bytes, because a later refusal puts this
    // string straight back into the entry.
    q->fname_in_force = t;
}

void on_qdk_job_changed(GtkToggleButton *rb, gpointer data)
{
    qdeck_form *q = form_of(GTK_WIDGET(rb));
    // One click on a radio pair emits "toggled" twice, from the button going off and from the one
    // coming on. Only the active button passes this test, so a click leads to one call of the
    // rule.
    if (!q || q->syncing || !gtk_toggle_button_get_active(rb)) return;
    // The rule runs for the button switched off and then the one switched on.
    form_choose_job(q->f, *q->m, GPOINTER_TO_INT(data));
    sync_controls(q);
}

void on_qdk_dropdown_changed(GtkEditable *e, gpointer data)
{
    qdeck_form *q = form_of(GTK_WIDGET(e));
    if (!q || q->syncing) return;
    // The data is the job row, 0 or 1, the same index that sync_controls uses for job_type and
    // combo_qdk.
    form_set_job_type(q->f, *q->m, GPOINTER_TO_INT(data), entry_text(GTK_WIDGET(e)).c_str());
    sync_controls(q);
}

void on_qdk_basis_changed(GtkEditable *e, gpointer)
{
    qdeck_form *q = form_of(GTK_WIDGET(e));
    if (!q || q->syncing) return;
    // The list shows names made by shown_bytes; turning the text back here gives the model the
    // name in its real bytes.
    form_set_basis(q->f, *q->m, bytes_from_shown(entry_text(GTK_WIDGET(e))).c_str());
    sync_controls(q);
}

void on_qdk_method_dropdown_changed(GtkEditable *e, gpointer data)
{
    qdeck_form *q = form_of(GTK_WIDGET(e));
    if (!q || q->syncing) return;
    std::string t = entry_text(GTK_WIDGET(e));
    // Data 0 comes from the DFT entry and 1 from the semiempirical one.
    if (GPOINTER_TO_INT(data) == 0)
        form_set_dft(q->f, *q->m, t.c_str());
    else
        form_set_semi(q->f, *q->m, t.c_str());
    sync_controls(q);
}

void on_qdk_prop_toggled(GtkToggleButton *b, gpointer data)
{
    qdeck_form *q = form_of(GTK_WIDGET(b));
    if (!q || q->syncing) return;
    // The data is the property's own index, not its place on the page, so it fits check_on and
    // check_sensitive directly.
    form_set_check(q->f, *q->m, GPOINTER_TO_INT(data), gtk_toggle_button_get_active(b));
    sync_controls(q);
}

void on_buffer_changed(GtkTextBuffer *, gpointer data)
{
    // The signal comes from the text buffer, which is no widget and has no toplevel to search, so
    // the form itself is passed as data.
    qdeck_form *q = static_cast<qdeck_form *>(data);
    if (q->syncing) return;
    // The view shows bytes that are not UTF-8 as escapes: edited, they stand
    // for the same bytes.
    form_edit_preview(q->f, bytes_from_shown(preview_text_of(q)));
    // Only the button label is refreshed. A full sync_controls is not needed for a change made in
    // the preview itself, and it could rewrite the buffer while the user types.
    show_save_label(q);
}

void set_input_style(GtkToggleButton *rb, gpointer)
{
    qdeck_form *q = form_of(GTK_WIDGET(rb));
    if (!q || q->syncing || !gtk_toggle_button_get_active(rb)) return;
    // The value is the one mode_radio stored on the button: 0 for VEL Style, 1 for Pople Style.
    form_set_input_style(q->f, *q->m,
                         GPOINTER_TO_INT(g_object_get_data(G_OBJECT(rb), velmol::object_key::val)));
    sync_controls(q);
}

void set_geom_file_method(GtkToggleButton *rb, gpointer)
{
    qdeck_form *q = form_of(GTK_WIDGET(rb));
    if (!q || q->syncing || !gtk_toggle_button_get_active(rb)) return;
    // As with the style buttons, the value is read from the button: 0 for Referenced, 1 for
    // Included.
    form_set_geom_mode(q->f, *q->m,
                       GPOINTER_TO_INT(g_object_get_data(G_OBJECT(rb), velmol::object_key::val)));
    sync_controls(q);
}

// Asks for a file until the user either accepts one with a path or gives up, then puts its name in
// the Filename entry. Nothing is saved here.
void set_input_filename(GtkButton *button, gpointer)
{
    qdeck_form *q = form_of(GTK_WIDGET(button));
    if (!q) return;
    char path[4096];
    int response;
    do {
        // The suggested name is copied afresh for each round, so whatever the dialog does to the
        // buffer does not carry over. A name longer than 4095 bytes is cut.
        char name[4096];
        g_strlcpy(name, q->files->input_file_name.c_str(), sizeof name);
        path[0] = 0;
        q->in_dialog++;
        response = velmol::call_file_dialog(3, path, sizeof path, q->window, name);
        q->in_dialog--;
    } while (response == velmol::FILE_DIALOG_ACCEPT && path[0] == 0);
    if (response != velmol::FILE_DIALOG_ACCEPT || path[0] == 0) return;
    GtkWidget *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(button), velmol::object_key::entry_fname));
    // The syncing count is left at zero on purpose here: the entry's "changed" signal then runs
    // on_entry_fname_changed, which checks a browsed name just like a typed one and restores the
    // previous name if it is refused.
    gtk_entry_set_text(GTK_ENTRY(entry), shown_bytes(browse_entry_text(*q->files, path)).c_str());
}

void close_qdeck_window(GtkButton *button, gpointer)
{
    qdeck_form *q = form_of(GTK_WIDGET(button));
    if (!q) return;
    GtkWidget *entry = GTK_WIDGET(g_object_get_data(G_OBJECT(button), velmol::object_key::entry_fname));
    // Each box is shown when the save reaches it (the standalone note before
    // the write), and the save waits for its OK.
    q->in_dialog++;
    // The window cannot be closed during the whole save, not just while a box is open. The
    // callbacks ask_replace and show_save_message raise the same count again, which is why it is a
    // number and not a flag.
    save_result r = save_deck(q->f, *q->m, *q->files, bytes_from_shown(entry_text(entry)).c_str());
    q->in_dialog--;
    // When the result does not ask for the end, the window stays open and the user can change
    // something and try again.
    if (r.end_program) end_form(q);
}

// Ends the form without calling save_deck. The handlers change the model as the user works, and
// nothing here puts those changes back.
void on_cancel(GtkButton *button, gpointer)
{
    qdeck_form *q = form_of(GTK_WIDGET(button));
    if (q) end_form(q);
}

// A handler waiting for its dialog still uses the controls: the window
// cannot be closed under it.
gboolean on_window_delete(GtkWidget *, GdkEvent *, gpointer data)
{
    // TRUE stops the "delete-event", so GTK leaves the window alone. FALSE lets the default action
    // destroy it, which leads on to on_window_destroy.
    return static_cast<qdeck_form *>(data)->in_dialog > 0;
}

void on_window_destroy(GtkWidget *, gpointer data)
{
    qdeck_form *q = static_cast<qdeck_form *>(data);
    // Tells destroy_qdeck_form that the window is gone already, so it is not destroyed twice. The
    // form record outlives the window until that call.
    q->window = nullptr;
    end_form(q);
}

GtkWidget *label(const char *text, float xalign = 0.0f)
{
    GtkWidget *l = gtk_label_new(text);
    gtk_misc_set_alignment(GTK_MISC(l), xalign, 0.5f);
    gtk_widget_show(l);
    return l;
}

// A width or max_length of 0 means no setting: natural width, unlimited text. The limit is set
// before the text, so it holds for the starting text too.
GtkWidget *entry(const char *text, int width, int max_length)
{
    GtkWidget *e = gtk_entry_new();
    if (max_length > 0) gtk_entry_set_max_length(GTK_ENTRY(e), max_length);
    gtk_entry_set_text(GTK_ENTRY(e), text);
    if (width > 0) gtk_widget_set_size_request(e, width, -1);
    gtk_widget_show(e);
    return e;
}

// Puts the widget into a single cell. With expand the column takes up spare width; otherwise the
// widget only fills the width the column has.
void attach(GtkWidget *table, GtkWidget *w, int col, int row, bool expand = false)
{
    GtkAttachOptions x = GtkAttachOptions(expand ? GTK_EXPAND | GTK_FILL : GTK_FILL);
    gtk_table_attach(GTK_TABLE(table), w, guint(col), guint(col + 1), guint(row), guint(row + 1), x, GTK_FILL,
                     2, 2);
}

// A framed section of the form page with its own table.
GtkWidget *section(GtkWidget *page, int row, const char *title, int rows, int cols, int frame_border)
{
    GtkWidget *frame = gtk_frame_new(title);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    if (frame_border) gtk_container_set_border_width(GTK_CONTAINER(frame), guint(frame_border));
    // The frame spans all four columns of the page. Callers get the inner table back and place
    // their controls in that, counting rows and columns from 0 again.
    gtk_table_attach(GTK_TABLE(page), frame, 0, 4, guint(row), guint(row + 1),
                     GtkAttachOptions(GTK_EXPAND | GTK_FILL), GTK_FILL, 0, 0);
    GtkWidget *t = gtk_table_new(guint(rows), guint(cols), FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(t), 5);
    gtk_container_add(GTK_CONTAINER(frame), t);
    gtk_widget_show(t);
    gtk_widget_show(frame);
    return t;
}

// Each control gets a name, so that a program driving the window finds it.
void name(GtkWidget *w, const char *n)
{
    gtk_widget_set_name(w, n);
}

void create_qdeck_page(qdeck_form *q, GtkWidget *container)
{
    // Must come first: the basis combo below is built from cat.basis_labels, and form_init later
    // receives a pointer to the same catalogue.
    get_basis_listing(q->cat);
    // The sections use rows 2 to 6 of the ten; the empty rows take no height because the table is
    // not homogeneous.
    GtkWidget *page = gtk_table_new(10, 4, FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(page), 5);
    gtk_box_pack_start(GTK_BOX(container), page, FALSE, FALSE, 0);
    gtk_widget_show(page);

    GtkWidget *t = section(page, 2, "Job Specifications", 2, 2, 6);
    attach(t, label("Title:"), 0, 0);
    // Each entry holds no more than the model stores of it.
    q->qdk_entry_title = entry("", 0, 499);
    attach(t, q->qdk_entry_title, 1, 0, true);
    attach(t, label("Memory:"), 0, 1);
    q->qdk_entry_mem = entry("", 25, 49);
    attach(t, q->qdk_entry_mem, 1, 1);
    gtk_table_set_row_spacings(GTK_TABLE(t), 0);

    t = section(page, 3, "Molecule Characteristics", 1, 6, 0);
    attach(t, label("Charge:"), 0, 0);
    // The numbers in the entry names do not follow defaults_geom. That array runs symmetry,
    // charge, multiplicity, so geom1 takes index 1, geom3 index 0 and geom2 index 2.
    // connect_handlers uses the same pairing.
    q->qdk_entry_geom1 = entry(defaults_geom[1], 25, 10);
    attach(t, q->qdk_entry_geom1, 1, 0);
    attach(t, label("Symmetry:"), 2, 0);
    q->qdk_entry_geom3 = entry(defaults_geom[0], 60, 10);
    attach(t, q->qdk_entry_geom3, 3, 0);
    attach(t, label("Multiplicity:"), 4, 0);
    q->qdk_entry_geom2 = entry(defaults_geom[2], 25, 10);
    attach(t, q->qdk_entry_geom2, 5, 0);

    t = section(page, 4, "Calculation Type:", 2, 2, 0);
    const char *jobs[2] = {"Single Point Energy", "Geometry Optimization"};
    GSList *group = nullptr;
    for (int j = 0; j < 2; j++) {
        q->rb_qdk_job[j] = gtk_radio_button_new_with_label(group, jobs[j]);
        // The group is read back after each button because GTK's list gets a new head when a
        // button joins; the next button needs the current one.
        group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(q->rb_qdk_job[j]));
        gtk_widget_show(q->rb_qdk_job[j]);
        attach(t, q->rb_qdk_job[j], 0, j);
        create_combo(&q->combo_qdk[j], &q->entry_combo_qdk[j], qdk_job_type, qdk_job_type_num);
        attach(t, q->combo_qdk[j], 1, j, true);
    }

    t = section(page, 5, "Basis Set/Method:", 3, 2, 0);
    q->label_basis_qdk = label("Basis Set:");
    attach(t, q->label_basis_qdk, 0, 0);
    // A basis file's name in any bytes is offered as the window can show it.
    std::vector<std::string> shown;
    for (const std::string &b : q->cat.basis_labels) shown.push_back(shown_bytes(b));
    // These pointers lead into the strings of shown, so shown must be complete before the loop and
    // stay alive until create_combo has handed the texts to GTK, which copies them.
    std::vector<const char *> basis;
    for (const std::string &b : shown) basis.push_back(b.c_str());
    create_combo(&q->combo_basis_qdk, &q->qdk_entry_basis, basis.data(), int(basis.size()));
    gtk_widget_set_size_request(q->combo_basis_qdk, 225, -1);
    attach(t, q->combo_basis_qdk, 1, 0);
    q->label_DFT_qdk = label("DFT method:");
    attach(t, q->label_DFT_qdk, 0, 1);
    create_combo(&q->combo_DFT_type_qdk, &q->qdk_entry_DFT_type, DFT_type, DFT_type_num);
    attach(t, q->combo_DFT_type_qdk, 1, 1);
    q->label_SEMI_qdk = label("Semiemp. method:");
    attach(t, q->label_SEMI_qdk, 0, 2);
    create_combo(&q->combo_SEMI_type_qdk, &q->qdk_entry_SEMI_type, SEMIEMP_type, SEMIEMP_type_num);
    attach(t, q->combo_SEMI_type_qdk, 1, 2);

    t = section(page, 6, "Properties:", 4, 2, 0);
    const int col[kPropButtons] = {0, 0, 0, 0, 1, 1, 1};
    const int row[kPropButtons] = {0, 1, 2, 3, 0, 1, 2};
    // The three arrays are read side by side: i = 4 puts B_NMR at column 1, row 0, and i = 6 puts
    // B_COSMO at column 1, row 2. Each property must appear exactly once, since sync_controls
    // touches every slot of qdk_checkb_prop.
    const int order[kPropButtons] = {B_FREQ, B_EFG, B_SPIN, B_POP, B_NMR, B_VCD, B_COSMO};
    for (int i = 0; i < kPropButtons; i++) {
        int b = order[i];
        q->qdk_checkb_prop[b] = gtk_check_button_new_with_label(prop_button_labels[b]);
        gtk_widget_show(q->qdk_checkb_prop[b]);
        attach(t, q->qdk_checkb_prop[b], col[i], row[i]);
    }
}

// Adds a radio button to the group and updates the group for the next call. A null group starts a
// new one, whose first button GTK switches on. The value stored on the button is what the toggled
// handlers read.
GtkWidget *mode_radio(GSList **group, const char *text, int val)
{
    GtkWidget *rb = gtk_radio_button_new_with_label(*group, text);
    *group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(rb));
    g_object_set_data(G_OBJECT(rb), velmol::object_key::val, GINT_TO_POINTER(val));
    gtk_widget_show(rb);
    return rb;
}

void connect_handlers(qdeck_form *q)
{
    // Packs a small number into the data pointer, so that one handler can serve several controls.
    // Handlers that ignore their data get 0.
    auto on = [](GtkWidget *w, const char *signal, GCallback cb, int data) {
        g_signal_connect(w, signal, cb, GINT_TO_POINTER(data));
    };
    on(q->qdk_entry_title, "changed", G_CALLBACK(on_entry_job_info_changed), 0);
    on(q->qdk_entry_mem, "changed", G_CALLBACK(on_entry_job_info_changed), 1);
    // The last argument is the slot in geom_options, not the number in the entry's name.
    on(q->qdk_entry_geom3, "changed", G_CALLBACK(on_entry_geom_changed), 0);
    on(q->qdk_entry_geom1, "changed", G_CALLBACK(on_entry_geom_changed), 1);
    on(q->qdk_entry_geom2, "changed", G_CALLBACK(on_entry_geom_changed), 2);
    for (int j = 0; j < 2; j++) {
        on(q->rb_qdk_job[j], "toggled", G_CALLBACK(on_qdk_job_changed), j);
        on(q->entry_combo_qdk[j], "changed", G_CALLBACK(on_qdk_dropdown_changed), j);
    }
    on(q->qdk_entry_basis, "changed", G_CALLBACK(on_qdk_basis_changed), 0);
    on(q->qdk_entry_DFT_type, "changed", G_CALLBACK(on_qdk_method_dropdown_changed), 0);
    on(q->qdk_entry_SEMI_type, "changed", G_CALLBACK(on_qdk_method_dropdown_changed), 1);
    for (int b = 0; b < kPropButtons; b++)
        on(q->qdk_checkb_prop[b], "toggled", G_CALLBACK(on_qdk_prop_toggled), b);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(q->preview_text)), "changed",
                     G_CALLBACK(on_buffer_changed), q);
    on(q->entry_fname, "changed", G_CALLBACK(on_entry_fname_changed), 0);
    on(q->button_save, "clicked", G_CALLBACK(close_qdeck_window), 0);
    on(q->button_browse, "clicked", G_CALLBACK(set_input_filename), 0);
    on(q->button_cancel, "clicked", G_CALLBACK(on_cancel), 0);
    for (GtkWidget *rb : {q->rb_referenced, q->rb_included})
        on(rb, "toggled", G_CALLBACK(set_geom_file_method), 0);
    for (GtkWidget *rb : {q->rb_vel, q->rb_pople}) on(rb, "toggled", G_CALLBACK(set_input_style), 0);
    g_signal_connect(q->window, "delete-event", G_CALLBACK(on_window_delete), q);
    g_signal_connect(q->window, "destroy", G_CALLBACK(on_window_destroy), q);
}

void name_controls(qdeck_form *q)
{
    name(q->qdk_entry_title, "qdk_entry_title");
    name(q->qdk_entry_mem, "qdk_entry_mem");
    name(q->qdk_entry_geom1, "qdk_entry_geom1");
    name(q->qdk_entry_geom2, "qdk_entry_geom2");
    name(q->qdk_entry_geom3, "qdk_entry_geom3");
    name(q->rb_qdk_job[0], "rb_qdk_job0");
    name(q->rb_qdk_job[1], "rb_qdk_job1");
    name(q->combo_qdk[0], "combo_qdk0");
    name(q->combo_qdk[1], "combo_qdk1");
    name(q->combo_basis_qdk, "combo_basis_qdk");
    name(q->combo_DFT_type_qdk, "combo_DFT_type_qdk");
    name(q->combo_SEMI_type_qdk, "combo_SEMI_type_qdk");
    // A check button is named after its visible label, so changing a label also changes the name a
    // driving program must look for.
    for (int b = 0; b < kPropButtons; b++) name(q->qdk_checkb_prop[b], prop_button_labels[b]);
    name(q->rb_referenced, "rb_referenced");
    name(q->rb_included, "rb_included");
    name(q->rb_vel, "rb_vel");
    name(q->rb_pople, "rb_pople");
    name(q->preview_text, "preview_text");
    name(q->preview_note, "preview_note");
    name(q->entry_fname, "entry_fname");
    name(q->button_save, "button_save");
    name(q->button_cancel, "button_cancel");
    name(q->button_browse, "button_browse");
}

}  // namespace

std::string preview_text_of(const qdeck_form *q)
{
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(q->preview_text));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buf, &a, &b);
    // TRUE includes any text hidden by tags. GTK returns a new string that the caller must free,
    // hence the copy and g_free.
    gchar *t = gtk_text_buffer_get_text(buf, &a, &b, TRUE);
    std::string s = t ? t : "";
    g_free(t);
    return s;
}

void show_message_box(const char *text, const char *title, int type, GtkWidget *parent)
{
    // With nobody there to press OK, the modal loop below would wait forever; the text goes to
    // standard error instead. The title is not printed.
    if (velmol::messages_unattended()) {
        std::fprintf(stderr, "%s\n", text ? text : "");
        return;
    }
    GtkWindow *top = parent && GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr;
    char buf[512];
    GtkWidget *dialog =
        gtk_dialog_new_with_buttons(velmol::message_box_title(title, buf, sizeof buf), top,
                                    GTK_DIALOG_DESTROY_WITH_PARENT, GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    velmol::set_window_icon(dialog);
    GtkWidget *row = gtk_hbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    GtkWidget *image = gtk_image_new_from_stock(message_icon(type), GTK_ICON_SIZE_DIALOG);
    gtk_misc_set_alignment(GTK_MISC(image), 0.5f, 0.0f);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    // The text as it stands (no markup, no format), wrapped inside a word
    // where a name has no blank to wrap at.
    GtkWidget *label = gtk_label_new(text ? text : "");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
#if PANGO_VERSION_CHECK(1, 44, 0)
    // A name wrapped inside a word gets no hyphen that is not in it.
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
#endif
    gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.0f);
    GtkRequisition natural;
    // The label is measured before any width is forced on it, so a short message keeps a small
    // box. One 300 pixels wide stays so; one 900 wide is held to 520.
    gtk_widget_size_request(label, &natural);
    if (natural.width > kMessageWidth) gtk_widget_set_size_request(label, kMessageWidth, -1);
    GtkRequisition wrapped;
    // The height depends on the width just set, so it is measured again. A text 440 pixels high
    // still goes in directly; at 441 it gets a scrolled window of fixed height.
    gtk_widget_size_request(label, &wrapped);
    if (wrapped.height > kMessageMaxHeight) {
        GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scroll), label);
        gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(scroll))), GTK_SHADOW_NONE);
        gtk_widget_set_size_request(scroll, -1, kMessageMaxHeight);
        gtk_box_pack_start(GTK_BOX(row), scroll, TRUE, TRUE, 0);
    } else {
        gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    }
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
    gtk_widget_show_all(row);
    // Blocks until the user answers. Closing the box by its frame also ends the run and does not
    // destroy the dialog, so one gtk_widget_destroy serves both ways out.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// Unlike show_message_box, this returns as soon as the box is shown. The box is modal and lives on
// its own until OK destroys it.
GtkWidget *create_dialog(const char *text, GtkWidget *parent)
{
    GtkWidget *dialog1 = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog1), "VEL Input Builder");
    gtk_window_set_modal(GTK_WINDOW(dialog1), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog1), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog1), TRUE);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog1), GTK_WINDOW(parent));
    GtkWidget *dialog_vbox1 = gtk_dialog_get_content_area(GTK_DIALOG(dialog1));
    GtkWidget *label1 = gtk_label_new(text);
    gtk_misc_set_padding(GTK_MISC(label1), 20, 20);
    gtk_box_pack_start(GTK_BOX(dialog_vbox1), label1, FALSE, FALSE, 0);
    GtkWidget *dialog_action_area1 = gtk_dialog_get_action_area(GTK_DIALOG(dialog1));
    gtk_container_set_border_width(GTK_CONTAINER(dialog_action_area1), 10);
    GtkWidget *button1 = gtk_button_new_with_label("          OK          ");
    gtk_box_pack_start(GTK_BOX(dialog_action_area1), button1, FALSE, FALSE, 0);
    // The swapped form passes dialog1 as the first argument, so the click destroys the whole
    // dialog and not just the button.
    g_signal_connect_swapped(button1, "clicked", G_CALLBACK(gtk_widget_destroy), dialog1);
    // The parts are stored as plain pointers without a reference, so they are valid only as long
    // as the dialog lives.
    g_object_set_data(G_OBJECT(dialog1), velmol::object_key::dialog1, dialog1);
    g_object_set_data(G_OBJECT(dialog1), velmol::object_key::dialog_vbox1, dialog_vbox1);
    g_object_set_data(G_OBJECT(dialog1), velmol::object_key::label1, label1);
    g_object_set_data(G_OBJECT(dialog1), velmol::object_key::dialog_action_area1, dialog_action_area1);
    g_object_set_data(G_OBJECT(dialog1), velmol::object_key::button1, button1);
    gtk_widget_show_all(dialog1);
    return dialog1;
}

// Builds the window, fills it from the model and only then connects the handlers. The form keeps
// pointers to m and files, so both must outlive it; the caller releases the form with
// destroy_qdeck_form.
qdeck_form *create_qdeck_window(deck_model &m, deck_files &files)
{
    qdeck_form *q = new qdeck_form;
    q->m = &m;
    q->files = &files;
    velmol::set_message_title_prefix("Job Parameters: ");

    q->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(q->window), "Job Parameters");
    gtk_window_set_modal(GTK_WINDOW(q->window), TRUE);
    // Without VEL_ROOT, or with an icon file that cannot be read, the window simply keeps the
    // default icon.
    if (const char *root = std::getenv("VEL_ROOT")) {
        std::string icon = std::string(root) + "/VELMOL/data/vel.ico";
        if (readable(icon.c_str()))
            gtk_window_set_icon_from_file(GTK_WINDOW(q->window), icon.c_str(), nullptr);
    }
    g_object_set_data(G_OBJECT(q->window), velmol::object_key::qdeck_window, q->window);
    // This is the record form_of looks up; it has to be in place before any handler can run.
    g_object_set_data(G_OBJECT(q->window), velmol::object_key::qdeck_form, q);

    GtkWidget *hbox = gtk_hbox_new(FALSE, 2);
    gtk_container_add(GTK_CONTAINER(q->window), hbox);
    GtkWidget *left = gtk_vbox_new(FALSE, 2);
    gtk_box_pack_start(GTK_BOX(hbox), left, FALSE, FALSE, 0);
    create_qdeck_page(q, left);
    GtkWidget *buttons = gtk_hbox_new(TRUE, 2);
    gtk_box_pack_start(GTK_BOX(left), buttons, FALSE, FALSE, 0);
    q->button_cancel = gtk_button_new_with_label("Cancel");
    q->button_save = gtk_button_new_with_label("OK");
    for (GtkWidget *b : {q->button_cancel, q->button_save}) {
        gtk_container_set_border_width(GTK_CONTAINER(b), 5);
        gtk_box_pack_start(GTK_BOX(buttons), b, TRUE, TRUE, 0);
    }

    GtkWidget *right = gtk_vbox_new(FALSE, 1);
    gtk_box_pack_start(GTK_BOX(hbox), right, TRUE, TRUE, 0);
    q->preview_note = gtk_hbox_new(FALSE, 4);
    GtkWidget *warning = gtk_image_new_from_stock(GTK_STOCK_DIALOG_WARNING, GTK_ICON_SIZE_BUTTON);
    gtk_widget_show(warning);
    gtk_box_pack_start(GTK_BOX(q->preview_note), warning, FALSE, FALSE, 0);
    q->preview_note_label = label("");
    gtk_box_pack_start(GTK_BOX(q->preview_note), q->preview_note_label, FALSE, FALSE, 0);
    // Keeps the final gtk_widget_show_all from showing the row; only show_preview_note decides
    // about it. Since that call also skips its children, they are shown one by one here.
    gtk_widget_set_no_show_all(q->preview_note, TRUE);
    gtk_box_pack_start(GTK_BOX(right), q->preview_note, FALSE, FALSE, 2);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_box_pack_start(GTK_BOX(right), scroll, TRUE, TRUE, 0);
    q->preview_text = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(q->preview_text), TRUE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(q->preview_text), GTK_WRAP_NONE);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(q->preview_text), 3);
    gtk_widget_set_size_request(q->preview_text, 410, -1);
    PangoFontDescription *mono = pango_font_description_from_string("monospace");
    gtk_widget_modify_font(q->preview_text, mono);
    pango_font_description_free(mono);
    gtk_container_add(GTK_CONTAINER(scroll), q->preview_text);

    GtkWidget *modes = gtk_table_new(1, 1, TRUE);
    gtk_table_resize(GTK_TABLE(modes), 2, 3);
    gtk_box_pack_start(GTK_BOX(right), modes, FALSE, FALSE, 0);
    q->input_label = label("Input:", 1.0f);
    attach(modes, q->input_label, 0, 0);
    GSList *style = nullptr;
    q->rb_vel = mode_radio(&style, "VEL Style", 0);
    q->rb_pople = mode_radio(&style, "Pople Style", 1);
    attach(modes, q->rb_vel, 1, 0);
    attach(modes, q->rb_pople, 2, 0);
    q->g_label = label("Geometry:", 1.0f);
    attach(modes, q->g_label, 0, 1);
    GSList *geom = nullptr;
    q->rb_referenced = mode_radio(&geom, "Referenced", 0);
    q->rb_included = mode_radio(&geom, "Included", 1);
    attach(modes, q->rb_referenced, 1, 1);
    attach(modes, q->rb_included, 2, 1);

    GtkWidget *fname = gtk_hbox_new(FALSE, 3);
    gtk_box_pack_start(GTK_BOX(right), fname, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(fname), label("Filename:"), FALSE, FALSE, 0);
    // The starting name is also the first one to fall back on if the user's first change to the
    // entry is refused.
    q->fname_in_force = shown_bytes(deck_entry_text(files));
    q->entry_fname = entry(q->fname_in_force.c_str(), 0, 0);
    gtk_box_pack_start(GTK_BOX(fname), q->entry_fname, TRUE, TRUE, 0);
    q->button_browse = gtk_button_new_with_label("Browse");
    gtk_container_set_border_width(GTK_CONTAINER(q->button_browse), 5);
    gtk_box_pack_start(GTK_BOX(fname), q->button_browse, FALSE, FALSE, 0);
    // Browse and Save each carry a pointer to the Filename entry, which their click handlers read
    // from the button.
    g_object_set_data(G_OBJECT(q->button_browse), velmol::object_key::entry_fname, q->entry_fname);
    g_object_set_data(G_OBJECT(q->button_save), velmol::object_key::entry_fname, q->entry_fname);
    g_object_set_data(G_OBJECT(q->button_save), velmol::object_key::preview_text, q->preview_text);
    name_controls(q);

    // The controls' starting state and the first preview, before any handler
    // is connected.
    form_init(q->f, &q->cat, files.has_vlb);
    // The form rules reach the window only through these two callbacks, each with the form as its
    // data. They must be set before a save can ask or report anything.
    q->f.ask_replace = ask_replace;
    q->f.ask_data = q;
    q->f.show_message = show_save_message;
    q->f.message_data = q;
    show_first_preview(q->f, m, files);
    sync_controls(q);
    connect_handlers(q);
    // This shows the contents but not the window itself, which is left to the caller, as is
    // running the main loop.
    gtk_widget_show_all(hbox);
    return q;
}

void destroy_qdeck_form(qdeck_form *q)
{
    if (!q) return;
    if (q->window) {
        // Disconnected first, so that destroying the window here does not run on_window_destroy,
        // which could call end_form and quit a main loop still in use by the caller.
        g_signal_handlers_disconnect_by_func(q->window, (gpointer)on_window_destroy, q);
        gtk_widget_destroy(q->window);
    }
    // Frees only the form record; the model and the file record belong to the caller.
    delete q;
}

}  // namespace quickdeck
