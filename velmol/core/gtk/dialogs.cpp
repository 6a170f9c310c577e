// Message boxes, modal questions and window services of the GTK programs.
#include "velmol/core/gtk/dialogs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/numbers.h"
#include "velmol/core/config.h"
#include "velmol/core/gtk/object_keys.h"
#include "velmol/core/job_files.h"
#include "velmol/core/message.h"

namespace velmol {

namespace {

// The program's texts of its dialogs, set once by its start (each program
// names its own windows).
struct dialog_texts {
    // The separator belongs to the prefix, because message_box_title joins prefix and title with
    // nothing between them.
    std::string title_prefix = "VELMol: ";
    std::string questions_title = "VELMol";
    std::string about_version = "1.0";
};

// The texts live in a function-local static, built on first use, so a setter works however early
// it is called. The three accessors below return references into this one object, and assigning
// through them changes what later dialogs show.
dialog_texts &program_texts()
{
    static dialog_texts t;
    return t;
}

std::string &title_prefix()
{
    return program_texts().title_prefix;
}

std::string &questions_title()
{
    return program_texts().questions_title;
}

std::string &about_version()
{
    return program_texts().about_version;
}

// QM_INFO has no case of its own: it falls to the default together with unknown values, so a wrong
// type still gives a usable box.
GtkMessageType message_type(int type)
{
    switch (type) {
        case QM_WARNING:
            return GTK_MESSAGE_WARNING;
        case QM_QUESTION:
            return GTK_MESSAGE_QUESTION;
        case QM_ERROR:
            return GTK_MESSAGE_ERROR;
        default:
            return GTK_MESSAGE_INFO;
    }
}

// The check is needed because get_toplevel_widget can return something that is not a window, such
// as a menu attached to nothing. The null given instead makes a dialog without a parent.
GtkWindow *as_window(GtkWidget *w)
{
    return (w && GTK_IS_WINDOW(w)) ? GTK_WINDOW(w) : nullptr;
}

// The box itself; texts are put in as markup-free labels, so a "%s" or "<"
// in a message never reaches a formatter or the markup parser.
GtkWidget *make_message_box(const char *text, const char *title, int type, GtkWidget *parent)
{
    GtkWindow *top = as_window(get_toplevel_widget(parent));
    GtkWidget *dialog = gtk_message_dialog_new(top, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(type),
                                               GTK_BUTTONS_OK, "%s", text ? text : "");
    // GTK copies the title, so a stack buffer is enough; a longer title is cut to 511 bytes.
    char buf[512];
    gtk_window_set_title(GTK_WINDOW(dialog), message_box_title(title, buf, sizeof buf));
    set_window_icon(dialog);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

// A modal question with the buttons of the pairs.
int run_question(GtkWidget *parent, const char *title, const char *text, int n, const char *const *labels,
                 const int *responses)
{
    GtkWindow *top = as_window(get_toplevel_widget(parent));
    // The first null ends the button list at once. The buttons are added in the loop below because
    // their number varies.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, top, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), nullptr, nullptr);
    // labels and responses are parallel arrays of at least n entries; button i answers with
    // responses[i].
    for (int i = 0; i < n; i++) gtk_dialog_add_button(GTK_DIALOG(dialog), labels[i], responses[i]);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_MOUSE);
    set_window_icon(dialog);
    GtkWidget *label = gtk_label_new(text ? text : "");
    gtk_misc_set_padding(GTK_MISC(label), 20, 20);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    // gtk_dialog_run shows only the dialog itself, so without this call the label packed above
    // would stay invisible.
    gtk_widget_show_all(dialog);
    // This runs a nested main loop, so other handlers of the program can run before it returns.
    // The id is passed on unchanged, including GTK's own negative ids such as -4 when the window
    // is closed.
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

// The redraw is only queued here; the drawing happens once control is back in the main loop.
void redraw_parent(GtkWidget *parent)
{
    GtkWidget *top = get_toplevel_widget(parent);
    if (top) gtk_widget_queue_draw(top);
}

// Adapts quick_message to the signature of the core's message routine, which has no parent to hand
// over. install_message_boxes registers it.
void message_box_routine(const char *text, const char *title, int type)
{
    quick_message(text, title ? title : "", type, nullptr);
}

}  // namespace

void set_message_title_prefix(const char *prefix)
{
    title_prefix() = prefix ? prefix : "";
}
const char *message_title_prefix(void)
{
    // The pointer goes into the live string and may dangle after the next
    // set_message_title_prefix; keep a copy if it is needed longer.
    return title_prefix().c_str();
}
void set_question_title(const char *title)
{
    questions_title() = title ? title : "";
}
const char *question_title(void)
{
    // As with the prefix, the pointer holds only until the title is set again.
    return questions_title().c_str();
}
void set_about_version(const char *version)
{
    about_version() = version ? version : "";
}

// The result is out itself, terminated even when cut: with the default prefix, "About" gives
// "VELMol: About", while a size of 8 leaves only "VELMol:". Without a buffer the result is a
// constant empty string, so it can be passed on either way.
const char *message_box_title(const char *title, char *out, size_t size)
{
    if (!out || !size) return "";
    std::snprintf(out, size, "%s%s", title_prefix().c_str(), title ? title : "");
    return out;
}

namespace {

// Kept as exactly 0 or 1 by set_messages_unattended, and tested through told_unattended before a
// message box is built.
int unattended = 0;

// Nobody would answer a box: its text goes where the diagnostics go.
bool told_unattended(const char *text)
{
    // False tells the caller to go on and build its box; true means that the text has been dealt
    // with and no widget may be created.
    if (!unattended) return false;
    std::fputs(text ? text : "", stderr);
    // Adds a newline only where one is missing: "done" gets one, "done\n" does not, and an empty
    // text writes nothing. The test of *text must come first, since strlen - 1 would wrap round
    // for an empty text.
    if (text && *text && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
    return true;
}

}  // namespace

void set_messages_unattended(int on)
{
    unattended = on ? 1 : 0;
}
int messages_unattended(void)
{
    return unattended;
}

void quick_message(const char *text, const char *title, int type, GtkWidget *parent)
{
    if (told_unattended(text)) return;
    GtkWidget *dialog = make_message_box(text, title, type, parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

GtkWidget *quick_message_with_handle(const char *text, const char *title, int type, GtkWidget *parent)
{
    // Callers must expect null here and must not use the handle unchecked.
    if (told_unattended(text)) return nullptr;
    GtkWidget *dialog = make_message_box(text, title, type, parent);
    // gtk_widget_destroy receives the dialog as the signal's first argument and ignores the
    // response id. After any response the returned pointer is therefore dead, unless the caller
    // holds a reference of its own.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
    return dialog;
}

void show_about_window(void)
{
    // Being an ordinary message box, the text also goes to standard error when the program runs
    // unattended.
    std::string text = "VELMol " + about_version() + "\n\nMolecular builder and viewer of the VEL suite.\n";
    quick_message(text.c_str(), "About", QM_INFO, nullptr);
}

void install_message_boxes(void)
{
    set_message_routine(message_box_routine);
}

int question_dialog_2b(GtkWidget *parent, const char *text, const char *label1, int response1,
                       const char *label2, int response2)
{
    const char *texts[] = {label1, label2};
    const int responses[] = {response1, response2};
    return run_question(parent, questions_title().c_str(), text, 2, texts, responses);
}

int question_dialog_3b(GtkWidget *parent, const char *text, const char *label1, int response1,
                       const char *label2, int response2, const char *label3, int response3)
{
    const char *texts[] = {label1, label2, label3};
    const int responses[] = {response1, response2, response3};
    // By now run_question has destroyed the dialog, so the redraw that follows covers the area it
    // had hidden.
    int r = run_question(parent, questions_title().c_str(), text, 3, texts, responses);
    redraw_parent(parent);
    return r;
}

int question_dialog_4b(GtkWidget *parent, const char *title, const char *text, const char *label1,
                       int response1, const char *label2, int response2, const char *label3, int response3,
                       const char *label4, int response4)
{
    const char *texts[] = {label1, label2, label3, label4};
    const int responses[] = {response1, response2, response3, response4};
    // Unlike the questions with two or three buttons, this one takes its title from the caller and
    // ignores the program's question title.
    int r = run_question(parent, title ? title : "", text, 4, texts, responses);
    redraw_parent(parent);
    return r;
}

int submit_again(const char *job, GtkWidget *parent)
{
    // The name goes into a "%s" twice, so null is replaced by an empty text first.
    const char *j = job ? job : "";
    // The job name fills both places: for job "water" the backup line names water.out.old.
    gchar *text = g_strdup_printf(
        "Output files for job %s already exist.\nBefore proceeding would you like to:\n\n"
        "Tidy   \t- remove old output files (most common option)\n\n"
        "Backup \t- append the previous output to file %s.out.old\n\n"
        "Restart\t- use the old output data in the new job\n",
        j, j);
    // The ids are returned as they are: -6 Cancel, -1 Tidy, -2 Backup, -3 Restart. Closing the
    // window gives -4, which a caller has to handle as well as Cancel.
    int r = question_dialog_4b(parent, "VELMol: previous job output found", text, "Cancel", -6, "Tidy", -1,
                               "Backup", -2, "Restart", -3);
    g_free(text);
    return r;
}

int submit_with_unsaved_changes_dialog(const char *deck, const char *build_file, GtkWidget *parent)
{
    // -1 means that no question was asked, because a name is missing or the deck does not refer to
    // the geometry file. It differs from every button's id below.
    if (!deck || !build_file || !geom_referenced(deck, build_file)) return -1;
    gchar *text = g_strdup_printf(
        "You are about to submit VEL job %s which\nreferences the a geometry file with unsaved "
        "changes:\n\n%s\n\nDo you want to save changes to the geometry file\nbefore launching "
        "the VEL job?",
        deck, build_file);
    // The labels are GTK stock ids, which the dialog turns into its standard buttons. The ids
    // match GTK's own for cancel (-6), no (-9) and yes (-8).
    int r = question_dialog_3b(parent, text, "gtk-cancel", -6, "gtk-no", -9, "gtk-save", -8);
    g_free(text);
    return r;
}

namespace {

// One heap record per button. It carries the dialog along because the clicked handler gets only a
// single data pointer, and it belongs to the signal connection, which frees it through
// free_question_button.
struct question_button {
    question_callback cb;
    gpointer data;
    GtkWidget *dialog;
};

void question_button_clicked(GtkWidget *button, gpointer p)
{
    question_button *qb = static_cast<question_button *>(p);
    // Copied out before the callback, so that nothing is read from the record afterwards.
    GtkWidget *dialog = qb->dialog;
    if (qb->cb) qb->cb(button, qb->data);
    // The callback has run while the dialog still existed, so it could read its widgets. It must
    // leave the destroying to this line.
    gtk_widget_destroy(dialog);
}

// GTK calls this when the button's connection goes away, so the record is freed whether the button
// was pressed or the dialog was closed in another way.
void free_question_button(gpointer p, GClosure *)
{
    delete static_cast<question_button *>(p);
}

}  // namespace

GtkWidget *question_dialog(GtkWidget *parent, const char *text, const char *label1, const char *label2,
                           const char *label3, question_callback cb1, question_callback cb2,
                           question_callback cb3, gpointer data1, gpointer data2, gpointer data3)
{
    // A modal dialog that is not run: the function returns at once and the answer arrives through
    // the callbacks. The buttons are packed by hand and give no dialog response.
    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), questions_title().c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_MOUSE);
    GtkWindow *top = as_window(get_toplevel_widget(parent));
    if (top) gtk_window_set_transient_for(GTK_WINDOW(dialog), top);
    set_window_icon(dialog);
    GtkWidget *label = gtk_label_new(text ? text : "");
    gtk_misc_set_padding(GTK_MISC(label), 20, 20);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    // Label, callback and data of one button share an index in these three arrays.
    const char *texts[] = {label1, label2, label3};
    question_callback cbs[] = {cb1, cb2, cb3};
    gpointer datas[] = {data1, data2, data3};
    for (int i = 0; i < 3; i++) {
        // A null label drops its callback and data too, and the others keep their order: with
        // label2 null, buttons 1 and 3 appear.
        if (!texts[i]) continue;
        GtkWidget *b = gtk_button_new_with_label(texts[i]);
        gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->action_area), b, TRUE, TRUE, 0);
        question_button *qb = new question_button{cbs[i], datas[i], dialog};
        // The destroy notifier hands qb over to the connection; it must not be deleted anywhere
        // else.
        g_signal_connect_data(b, "clicked", G_CALLBACK(question_button_clicked), qb, free_question_button,
                              GConnectFlags(0));
    }
    gtk_widget_show_all(dialog);
    return dialog;
}

GtkWidget *create_dialog_with_scroll_win(const char *text, const char *list_text)
{
    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), questions_title().c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(dialog), TRUE);
    set_window_icon(dialog);
    GtkWidget *label = gtk_label_new(text ? text : "");
    gtk_misc_set_padding(GTK_MISC(label), 10, 5);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, FALSE, FALSE, 0);
    GtkWidget *frame = gtk_frame_new("Changed Symbols");
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // There is no horizontal scrolling, so the width follows the text view; only a long list
    // scrolls, vertically.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    GtkWidget *view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_widget_set_size_request(view, 350, 100);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), list_text ? list_text : "", -1);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_container_add(GTK_CONTAINER(frame), scroll);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), frame, TRUE, TRUE, 0);
    // Stored without a reference: the frame is a child of the dialog, and the pointer is good only
    // while the dialog exists.
    g_object_set_data(G_OBJECT(dialog), velmol::object_key::list_frame, frame);
    GtkWidget *ok = gtk_button_new_with_label("          OK          ");
    // GTK lets a widget become the default only with this flag set and once it is inside a window,
    // hence the order of flag, packing and gtk_widget_grab_default.
    GTK_WIDGET_SET_FLAGS(ok, GTK_CAN_DEFAULT);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->action_area), ok, TRUE, TRUE, 0);
    // The swapped connection passes the dialog as first argument, so the click destroys the dialog
    // and not just the button.
    g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_widget_destroy), dialog);
    gtk_widget_grab_default(ok);
    gtk_widget_show_all(dialog);
    // This has to follow gtk_widget_show_all, which would make the frame visible again.
    if (!list_text || !list_text[0]) gtk_widget_hide(frame);
    return dialog;
}

int coordinates_from_texts(const char *x, const char *y, const char *z, double *point, std::string *message)
{
    const char *t[3] = {x, y, z};
    static const char *const names[3] = {"X", "Y", "Z"};
    // All three values are collected here before point is touched, so a bad Z cannot leave a point
    // with new X and Y.
    double v[3];
    for (int i = 0; i < 3; i++) {
        // The limits apply to the typed Angstrom value, before conversion. The first refused field
        // ends the reading, so the message names just that one.
        if (read_typed_number(t[i], -VEL_MAX_COORDINATE, VEL_MAX_COORDINATE, &v[i]) != TYPED_OK) {
            if (message)
                *message =
                    typed_number_message(names[i], -VEL_MAX_COORDINATE, VEL_MAX_COORDINATE, " Angstrom") +
                    "\nNothing was moved.";
            return 0;
        }
    }
    for (int i = 0; i < 3; i++) point[i] = v[i] * ANG_TO_BOHR;
    return 1;
}

int coordinates_dialog(GtkWidget *parent, double *point)
{
    GtkWindow *top = as_window(get_toplevel_widget(parent));
    // The ids 1 and 0 are not negative, so they cannot be confused with GTK's own ids, such as -4
    // for a closed window.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "VELMol", top, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "Move", 1, "Cancel",
        0, nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_MOUSE);
    set_window_icon(dialog);
    GtkWidget *label = gtk_label_new("Enter the coordinates to move to:");
    gtk_misc_set_padding(GTK_MISC(label), 20, 20);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, TRUE, TRUE, 0);
    GtkWidget *row = gtk_hbox_new(FALSE, 0);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), row, TRUE, TRUE, 0);
    static const char *const names[3] = {"  X:", "  Y:", "  Z:"};
    static const char *const keys[3] = {"x_entry", "y_entry", "z_entry"};
    GtkWidget *entries[3];
    for (int i = 0; i < 3; i++) {
        gtk_box_pack_start(GTK_BOX(row), gtk_label_new(names[i]), FALSE, FALSE, 0);
        entries[i] = gtk_entry_new();
        // Nine characters, sign and decimal point included: "-1234.567" just fits.
        gtk_entry_set_max_length(GTK_ENTRY(entries[i]), 9);
        gtk_widget_set_size_request(entries[i], 50, -1);
        gtk_entry_set_text(GTK_ENTRY(entries[i]), "0.0");
        gtk_box_pack_start(GTK_BOX(row), entries[i], FALSE, FALSE, 0);
        // The entries can be looked up on the dialog under these keys; they are its children, so
        // no reference is taken.
        g_object_set_data(G_OBJECT(dialog), keys[i], entries[i]);
    }
    gtk_widget_show_all(dialog);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    int result = response;
    if (response == 1) {
        // A refused text leaves the point where it was, and says why.
        std::string message;
        if (!coordinates_from_texts(gtk_entry_get_text(GTK_ENTRY(entries[0])),
                                    gtk_entry_get_text(GTK_ENTRY(entries[1])),
                                    gtk_entry_get_text(GTK_ENTRY(entries[2])), point, &message)) {
            // The dialog is still alive here and serves as parent of the error box. It closes
            // afterwards without a second try, and the caller sees the same 0 as for Cancel.
            quick_message(message.c_str(), "VELMol", QM_ERROR, dialog);
            result = 0;
        }
    }
    // Only now may the dialog go: the texts read above belong to its entries.
    gtk_widget_destroy(dialog);
    return result;
}

void show_field_message(GtkWidget *entry, const std::string &message)
{
    if (!entry) return;
    static const GdkColor red = {0, 0xd000, 0, 0};
    // A null colour removes the override and brings the style's own text colour back; likewise a
    // null tooltip text removes the tooltip. An empty message thus undoes an earlier refusal
    // completely.
    gtk_widget_modify_text(entry, GTK_STATE_NORMAL, message.empty() ? nullptr : &red);
    gtk_widget_set_tooltip_text(entry, message.empty() ? nullptr : message.c_str());
}

namespace {

// Null for an entry that never went through connect_typed_field; the callers then simply work
// without the edit record.
field_edit *typed_field_of(GtkWidget *entry)
{
    return entry ? static_cast<field_edit *>(
                       g_object_get_data(G_OBJECT(entry), velmol::object_key::typed_field))
                 : nullptr;
}

// Runs when the entry is finalised, or when a second connect_typed_field puts a new record under
// the same key.
void free_typed_field(gpointer p)
{
    delete static_cast<field_edit *>(p);
}

// Enter followed by leaving the field calls ended() twice for one edit, so field_edit has to bear
// that.
gboolean typed_field_left(GtkWidget *entry, GdkEventFocus *, gpointer)
{
    if (field_edit *f = typed_field_of(entry)) f->ended();
    // FALSE lets the entry's own focus-out handling run as well.
    return FALSE;
}

void typed_field_activated(GtkEntry *entry, gpointer)
{
    if (field_edit *f = typed_field_of(GTK_WIDGET(entry))) f->ended();
}

}  // namespace

void connect_typed_field(GtkWidget *entry, GCallback changed, gpointer data)
{
    // The record starts from the text the entry holds now, so the value in force must be written
    // before this call. Connecting "changed" last means that the record exists by the time the
    // handler first runs.
    g_object_set_data_full(G_OBJECT(entry), velmol::object_key::typed_field,
                           new field_edit(gtk_entry_get_text(GTK_ENTRY(entry))), free_typed_field);
    g_signal_connect(entry, "focus-out-event", G_CALLBACK(typed_field_left), nullptr);
    g_signal_connect(entry, "activate", G_CALLBACK(typed_field_activated), nullptr);
    g_signal_connect(entry, "changed", changed, data);
}

int typed_field_changed(GtkWidget *entry, const field_store &store)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    std::string message;
    int taken;
    // With a record, field_edit decides how store is used; an entry without one hands its text
    // straight to store.
    if (field_edit *f = typed_field_of(entry))
        taken = f->changed(text, store, &message);
    else
        taken = store(text, &message);
    // Called for taken texts too: their empty message clears the red left by an earlier refusal.
    show_field_message(entry, message);
    return taken;
}

void typed_field_written(GtkWidget *entry)
{
    // Reads the entry's current text, so it has to be called after the new text was set. A refusal
    // mark from the user's typing is removed with it.
    if (field_edit *f = typed_field_of(entry)) f->written(gtk_entry_get_text(GTK_ENTRY(entry)));
    show_field_message(entry, "");
}

void create_combo(GtkWidget **combo, GtkWidget **entry, const char **strings, int count, const char *initial,
                  GtkWidget *owner)
{
    GtkWidget *c = gtk_combo_new();
    GList *items = nullptr;
    // The list only borrows the strings. The combo makes its own labels from them, so below just
    // the list nodes are freed.
    for (int i = 0; i < count; i++) items = g_list_append(items, (gpointer)strings[i]);
    // GTK refuses an empty list here, so with count 0 the combo keeps its popdown as it is.
    if (items) gtk_combo_set_popdown_strings(GTK_COMBO(c), items);
    g_list_free(items);
    GtkWidget *e = GTK_COMBO(c)->entry;
    gtk_editable_set_editable(GTK_EDITABLE(e), FALSE);
    // initial is shown without checking that it is among the strings.
    if (initial)
        gtk_entry_set_text(GTK_ENTRY(e), initial);
    else if (count > 0)
        gtk_entry_set_text(GTK_ENTRY(e), strings[0]);
    else
        gtk_entry_set_text(GTK_ENTRY(e), "");
    if (owner) {
        // The owner holds its own references, released when it is finalised or when another combo
        // is stored on it. The combo's floating reference is left for the container; packing and
        // showing it is up to the caller.
        g_object_set_data_full(G_OBJECT(owner), velmol::object_key::combo, g_object_ref(c), g_object_unref);
        g_object_set_data_full(G_OBJECT(owner), velmol::object_key::combo_entry, g_object_ref(e),
                               g_object_unref);
    }
    if (combo) *combo = c;
    if (entry) *entry = e;
}

namespace {

gboolean splash_timeout(gpointer w)
{
    gtk_widget_destroy(GTK_WIDGET(w));
    // FALSE removes the timer after its first call; a second one would get a destroyed window.
    return FALSE;
}

}  // namespace

GtkWidget *show_splash(GtkWidget *parent, const char *picture)
{
    GtkWidget *win = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    // With no picture, or one that cannot be loaded, the window is made but not shown; the caller
    // still gets it and the timer still destroys it.
    GdkPixbuf *pix = picture ? gdk_pixbuf_new_from_file(picture, nullptr) : nullptr;
    if (pix) {
        GtkStyle *style = parent ? gtk_widget_get_style(parent) : nullptr;
        GdkColor bg = style ? style->bg[GTK_STATE_NORMAL] : GdkColor{0, 0xd6d6, 0xd6d6, 0xd6d6};
        // GdkColor channels have 16 bits and the packed colour 8 each, so the high byte is kept:
        // the fallback 0xd6d6 becomes 0xd6, giving 0xd6d6d6.
        guint32 rgb = ((bg.red >> 8) << 16) | ((bg.green >> 8) << 8) | (bg.blue >> 8);
        // Draws the picture at its own size over a checkerboard whose two colours are equal, which
        // is a plain background. Transparent parts then show the parent's colour.
        GdkPixbuf *flat = gdk_pixbuf_composite_color_simple(
            pix, gdk_pixbuf_get_width(pix), gdk_pixbuf_get_height(pix), GDK_INTERP_NEAREST, 255, 1, rgb, rgb);
        // The image takes its own reference, so both pixbufs can be released below. If the
        // flattening failed, the picture is used as loaded.
        GtkWidget *image = gtk_image_new_from_pixbuf(flat ? flat : pix);
        if (flat) g_object_unref(flat);
        g_object_unref(pix);
        gtk_container_add(GTK_CONTAINER(win), image);
        gtk_widget_show_all(win);
        // bounded: only what is pending now
        for (int i = 0; i < 1000 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
    }
    // The timer holds the bare pointer, so the caller has to leave the destroying of the window to
    // it.
    g_timeout_add(3000, splash_timeout, win);
    return win;
}

GtkWidget *get_toplevel_widget(GtkWidget *widget)
{
    GtkWidget *w = widget;
    while (w) {
        GtkWidget *next;
        // A menu sits in a popup window of its own, so following its parent would end there and
        // not at the window it was opened from. A menu attached to nothing is returned itself.
        if (GTK_IS_MENU(w)) {
            next = gtk_menu_get_attach_widget(GTK_MENU(w));
            if (!next) return w;
        } else {
            next = w->parent;
            if (!next) return w;
        }
        w = next;
    }
    // Reached only when widget was null; every other path returns inside the loop.
    return nullptr;
}

void draw_glarea(GtkWidget *widget)
{
    if (!widget) return;
    gtk_widget_queue_draw_area(widget, 0, 0, widget->allocation.width, widget->allocation.height);
    // Handles the queued area now instead of in the main loop, so the drawing is done on return. A
    // widget not yet realised has no window, and this step is skipped.
    if (widget->window) gdk_window_process_updates(widget->window, TRUE);
}

// Every window and message box of the program wears the icon, most of them
// made far from any record that could hand the configuration down: the one
// window helper that reads the program's own.
void set_window_icon(GtkWidget *window)
{
    const std::string &icon = program_config().icon_path;
    // An icon is optional: a missing or unreadable file leaves the window as it is, without a
    // message.
    if (!window || icon.empty() || access(icon.c_str(), R_OK) != 0) return;
    GdkPixbuf *pix = gdk_pixbuf_new_from_file(icon.c_str(), nullptr);
    if (!pix) return;
    gtk_window_set_icon(GTK_WINDOW(window), pix);
    g_object_unref(pix);
}

void center_model_object(model *m, centring &c)
{
    if (!m) return;
    // A zero shift stands for "not measured yet". Once it is set, later calls reuse it, so further
    // sets of coordinates keep their positions relative to the first. Atoms already centred give
    // zero and are measured again next time, with the box kept in c.
    if (c.shift[0] == 0 && c.shift[1] == 0 && c.shift[2] == 0) {
        for (int i = 0; i < m->nr_atoms; i++)
            for (int k = 0; k < 3; k++) {
                double v = m->atom_coords[i][k];
                if (v < c.min[k]) c.min[k] = v;
                if (v > c.max[k]) c.max[k] = v;
            }
        // For x from 1 to 5 the shift is -(1 + 4 / 2) = -3, which puts the atoms between -2 and 2.
        // Without atoms the starting box gives -(1000 - 2000 / 2) = 0, so c still counts as not
        // measured.
        for (int k = 0; k < 3; k++) c.shift[k] = -(c.min[k] + (c.max[k] - c.min[k]) / 2);
    }
    // The shift is added on every call, so calling again on atoms already moved moves them once
    // more.
    for (int i = 0; i < m->nr_atoms; i++)
        for (int k = 0; k < 3; k++) m->atom_coords[i][k] += c.shift[k];
}

void reset_center_model_object(centring &c)
{
    // Restores the starting box along with the zero shift; with old bounds left in place, the next
    // measurement would include the previous atoms.
    c = centring();
}

}  // namespace velmol
