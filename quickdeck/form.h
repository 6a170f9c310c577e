// The Job Parameters window of quickdeck: a GTK shell over the form's rules
// (quickdeck/job_rules.h). Every handler reads its control, calls the rule,
// and then mirrors the form record back onto the widgets with the handlers
// held off, so that the rules, not the widgets, decide what the form shows.
#ifndef QUICKDECK_FORM_H
#define QUICKDECK_FORM_H

#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "quickdeck/basis_catalogue.h"
#include "quickdeck/deck_model.h"
#include "quickdeck/geom_readers.h"
#include "quickdeck/job_rules.h"

namespace quickdeck {

// The window's record: the model and files it edits, the form record and
// the controls. Attached to the window as "qdeck_form".
struct qdeck_form {
    deck_model *m = nullptr;
    deck_files *files = nullptr;
    basis_catalogue cat;
    form_state f;

    GtkWidget *window = nullptr;
    GtkWidget *qdk_entry_title = nullptr, *qdk_entry_mem = nullptr;
    GtkWidget *qdk_entry_geom1 = nullptr;  // Charge
    GtkWidget *qdk_entry_geom2 = nullptr;  // Multiplicity
    GtkWidget *qdk_entry_geom3 = nullptr;  // Symmetry
    GtkWidget *rb_qdk_job[2] = {};
    GtkWidget *combo_qdk[2] = {}, *entry_combo_qdk[2] = {};
    GtkWidget *combo_basis_qdk = nullptr, *qdk_entry_basis = nullptr;
    GtkWidget *combo_DFT_type_qdk = nullptr, *qdk_entry_DFT_type = nullptr;
    GtkWidget *combo_SEMI_type_qdk = nullptr, *qdk_entry_SEMI_type = nullptr;
    GtkWidget *label_basis_qdk = nullptr, *label_DFT_qdk = nullptr, *label_SEMI_qdk = nullptr;
    GtkWidget *input_label = nullptr, *g_label = nullptr;
    GtkWidget *qdk_checkb_prop[kPropButtons] = {};
    GtkWidget *rb_referenced = nullptr, *rb_included = nullptr;
    GtkWidget *rb_vel = nullptr, *rb_pople = nullptr;
    GtkWidget *preview_text = nullptr;
    // Shown above the preview while it no longer follows the form.
    GtkWidget *preview_note = nullptr, *preview_note_label = nullptr;
    GtkWidget *entry_fname = nullptr;
    GtkWidget *button_save = nullptr, *button_cancel = nullptr, *button_browse = nullptr;
    std::string fname_in_force;  // the Filename entry's last text taken

    int syncing = 0;           // the window is setting its controls: handlers stand aside
    int in_dialog = 0;         // a handler waits for a modal dialog
    size_t dialogs_shown = 0;  // form_state::dialogs already put on screen
    bool ended = false;        // OK/Save, Cancel or the window's end finished the form
};

// Builds the window over the model and files (after start-up has read the
// geometry), reads the basis catalogue, shows the first preview and
// connects the handlers; the caller shows the window. The record lives
// until destroy_qdeck_form.
qdeck_form *create_qdeck_window(deck_model &m, deck_files &files);

// Destroys the window when it still exists and frees the record.
void destroy_qdeck_form(qdeck_form *q);

// The modal message box of the form (type 0 information, 1 warning, 2
// question, 3 error), titled "Job Parameters: " and title, with one OK
// button; runs until OK. The text is shown as it stands; a long name wraps
// and a long text scrolls, so that the box fits a 1024 x 768 screen.
void show_message_box(const char *text, const char *title, int type, GtkWidget *parent);

// The modal "VEL Input Builder" box with one OK button; returns at once.
GtkWidget *create_dialog(const char *text, GtkWidget *parent);

// The preview's whole text.
std::string preview_text_of(const qdeck_form *q);

// Index of the entry of a combo's list that reads text, or -1. Inline, so
// that a GTK module driving the program's window uses it without the form.
inline int combo_index_of(GtkWidget *combo, const char *text)
{
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
    GtkTreeIter it;
    int i = 0;
    for (gboolean ok = gtk_tree_model_get_iter_first(model, &it); ok;
         ok = gtk_tree_model_iter_next(model, &it), i++) {
        gchar *t = nullptr;
        gtk_tree_model_get(model, &it, 0, &t, -1);
        bool same = t && text && std::strcmp(t, text) == 0;
        g_free(t);
        if (same) return i;
    }
    return -1;
}

}  // namespace quickdeck

#endif
