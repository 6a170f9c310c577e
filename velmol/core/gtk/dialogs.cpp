// stub
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "dialogs.h"

namespace velmol {

void set_message_title_prefix(const char *prefix)
{}

const char *message_title_prefix(void)
{ return nullptr; }

void set_question_title(const char *title)
{}

const char *question_title(void)
{ return nullptr; }

void set_about_version(const char *version)
{}

const char *message_box_title(const char *title, char *out, size_t size)
{ return nullptr; }

void quick_message(const char *text, const char *title, int type, GtkWidget *parent)
{}

GtkWidget *quick_message_with_handle(const char *text, const char *title, int type,
                                     GtkWidget *parent)
{ return nullptr; }

void show_about_window(void)
{}

void install_message_boxes(void)
{}

int question_dialog_2b(GtkWidget *parent, const char *text, const char *label1, int response1,
                       const char *label2, int response2)
{ return 0; }

int question_dialog_3b(GtkWidget *parent, const char *text, const char *label1, int response1,
                       const char *label2, int response2, const char *label3, int response3)
{ return 0; }

int question_dialog_4b(GtkWidget *parent, const char *title, const char *text,
                       const char *label1, int response1, const char *label2, int response2,
                       const char *label3, int response3, const char *label4, int response4)
{ return 0; }

int submit_again(const char *job, GtkWidget *parent)
{ return 0; }

int submit_with_unsaved_changes_dialog(const char *deck, const char *build_file,
                                       GtkWidget *parent)
{ return 0; }

GtkWidget *question_dialog(GtkWidget *parent, const char *text, const char *label1,
                           const char *label2, const char *label3, question_callback cb1,
                           question_callback cb2, question_callback cb3, gpointer data1,
                           gpointer data2, gpointer data3)
{ return nullptr; }

GtkWidget *create_dialog_with_scroll_win(const char *text, const char *list_text)
{ return nullptr; }

int coordinates_from_texts(const char *x, const char *y, const char *z, double *point)
{ return 0; }

int coordinates_dialog(GtkWidget *parent, double *point)
{ return 0; }

void create_combo(GtkWidget **combo, GtkWidget **entry, const char **strings, int count,
                  const char *initial, GtkWidget *owner)
{}

GtkWidget *show_splash(GtkWidget *parent, const char *picture)
{ return nullptr; }

GtkWidget *get_toplevel_widget(GtkWidget *widget)
{ return nullptr; }

void draw_glarea(GtkWidget *widget)
{}

void set_window_icon(GtkWidget *window)
{}

void center_model_object(model *m)
{}

void reset_center_model_object(void)
{}

} // namespace velmol
