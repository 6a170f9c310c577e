// Message boxes, modal questions and window services shared by every GTK
// program of the suite (velmol's viewer and builder, quickdeck, velsubmit).
//
// Message boxes put a program prefix before their title ("VELMol: " by
// default; quickdeck sets "Job Parameters: ", velsubmit an empty prefix) and
// the questions carry the program's question title ("VELMol" by default).
// A text is always shown literally, never used as a format.
#ifndef VELMOL_GTK_DIALOGS_H
#define VELMOL_GTK_DIALOGS_H

#include <gtk/gtk.h>

#include <string>

#include "velmol/core/field_edit.h"
#include "velmol/core/records.h"

namespace velmol {

// Message types (the GTK message types).
enum { QM_INFO = 0, QM_WARNING = 1, QM_QUESTION = 2, QM_ERROR = 3 };

// Title prefix of the message boxes; null means none. Copied.
void set_message_title_prefix(const char *prefix);
const char *message_title_prefix(void);
// Title of the modal questions 2b and 3b. Copied.
void set_question_title(const char *title);
const char *question_title(void);
// Version text of the about box ("VELMol %s").
void set_about_version(const char *version);

// The prefixed title of a message box ("VELMol: " + title).
const char *message_box_title(const char *title, char *out, size_t size);

// Modal message box with one OK button (type QM_*); runs until OK or close.
void quick_message(const char *text, const char *title, int type, GtkWidget *parent);
// The same box shown without waiting; any response destroys it (null when
// unattended).
GtkWidget *quick_message_with_handle(const char *text, const char *title, int type, GtkWidget *parent);
// A program that runs without anybody at the screen (a headless capture):
// message boxes are not shown, their texts go to standard error.
void set_messages_unattended(int on);
int messages_unattended(void);
// "About" box: first line "VELMol <version>".
void show_about_window(void);
// Routes the core's messages (core_message) into quick_message boxes
// without a parent.
void install_message_boxes(void);

// Modal questions: the buttons in the order of the pairs (label may be a
// stock id); the response id of the pressed button, -4 when closed by the
// window manager. 3b and 4b redraw the parent's top-level window afterwards.
int question_dialog_2b(GtkWidget *parent, const char *text, const char *label1, int response1,
                       const char *label2, int response2);
int question_dialog_3b(GtkWidget *parent, const char *text, const char *label1, int response1,
                       const char *label2, int response2, const char *label3, int response3);
int question_dialog_4b(GtkWidget *parent, const char *title, const char *text, const char *label1,
                       int response1, const char *label2, int response2, const char *label3, int response3,
                       const char *label4, int response4);

// Questions of the job submission (response ids as the buttons give them).
int submit_again(const char *job, GtkWidget *parent);
int submit_with_unsaved_changes_dialog(const char *deck, const char *build_file, GtkWidget *parent);

// Non-blocking question: up to three buttons (null label: none), each calls
// its callback with its data (when given) and then destroys the dialog.
typedef void (*question_callback)(GtkWidget *button, gpointer data);
GtkWidget *question_dialog(GtkWidget *parent, const char *text, const char *label1, const char *label2,
                           const char *label3, question_callback cb1, question_callback cb2,
                           question_callback cb3, gpointer data1, gpointer data2, gpointer data3);

// Message with a scrolled list under "Changed Symbols" (frame hidden for an
// empty list); shown and returned at once.
GtkWidget *create_dialog_with_scroll_win(const char *text, const char *list_text);

// The three Angstrom texts read as numbers and stored in bohr. 1 when all
// three are numbers within VEL_MAX_COORDINATE, else 0, the point left alone
// and the first refused field's message in *message (when given).
int coordinates_from_texts(const char *x, const char *y, const char *z, double *point,
                           std::string *message = nullptr);
// Modal "Move" / "Cancel" coordinates dialog. 1 and the point in bohr on
// Move; else the response (0 Cancel, -4 closed) and the point unchanged. A
// Move with a refused text shows its message and gives 0.
int coordinates_dialog(GtkWidget *parent, double *point);

// A typed field's answer: a refused text turns red and the field's tooltip
// says message; an empty message puts the field back as it was.
void show_field_message(GtkWidget *entry, const std::string &message);

// A typed field that acts on every keystroke: its "changed" handler is
// connected (with data) and its text now holds the value in force. Leaving
// the field (focus out) or Enter ends an edit (field_edit).
void connect_typed_field(GtkWidget *entry, GCallback changed, gpointer data);
// The reading of such a field in its "changed" handler: the text stored
// through field_edit's rule, the field marked with the message when it is
// refused (and the value from before the edit back in force). 1 when taken.
int typed_field_changed(GtkWidget *entry, const field_store &store);
// The window wrote the field's text itself (a value in force), whether its
// handler ran or was held back.
void typed_field_written(GtkWidget *entry);

// Read-only combo of count strings; its entry shows initial (or the first
// string). Both attached to owner as "combo" and "combo_entry".
void create_combo(GtkWidget **combo, GtkWidget **entry, const char **strings, int count, const char *initial,
                  GtkWidget *owner);

// Borderless splash window with the XPM picture, destroyed after 3000 ms.
GtkWidget *show_splash(GtkWidget *parent, const char *picture);

// The top-level ancestor of a widget; a menu is left for the widget it is
// attached to. Null for null.
GtkWidget *get_toplevel_widget(GtkWidget *widget);
// Redraws the widget's whole area at once.
void draw_glarea(GtkWidget *widget);
// Sets the configured icon (icon_path) on a window when it can be read.
void set_window_icon(GtkWidget *window);

// A centring kept by its caller: the shift of the first call and the
// bounding box it was found from.
struct centring {
    double shift[3] = {0, 0, 0};
    double min[3] = {1000, 1000, 1000};
    double max[3] = {-1000, -1000, -1000};
};
// Moves the atoms so that the kept bounding-box centre lies at the origin
// (the shift is kept in c from call to call; reset_center_model_object
// forgets it).
void center_model_object(model *m, centring &c);
void reset_center_model_object(centring &c);

}  // namespace velmol

#endif
