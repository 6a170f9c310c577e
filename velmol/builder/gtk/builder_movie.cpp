// The builder's movie capture (see builder_movie.h).
#include "velmol/builder/gtk/builder_movie.h"
#include "velmol/builder/gtk/builder_win.h"

#include <gtk/gtk.h>

#include "velmol/render/glsetup.h"
#include "velmol/core/gtk/movie.h"

namespace velmol {
namespace builder_gtk {

namespace {

// The frame writer of the movie.
int builder_frame(const char *path, void *area)
{
    // The pointer is the drawing area that builder_movie_frame passes along. Its allocation is
    // read anew for each frame, so a resize during a take changes the captured size.
    GtkWidget *w = static_cast<GtkWidget *>(area);
    return capture_movie_frame(path, w->allocation.width, w->allocation.height);
}

}  // namespace

void builder_movie_create(builder_win *b)
{
    // A molecule that already has a movie window keeps it, so a repeated call makes no second one.
    if (!mol(b) || !mol(b)->anim_opt || mol(b)->anim_opt->movie_window) return;
    mol(b)->anim_opt->movie_window = create_movie_window(*b->conf, &b->md, b->area);
}

void builder_movie_follow(bmodel *to, const bmodel *from)
{
    if (!to || !to->anim_opt || !from || !from->anim_opt) return;
    const anim_opt *f = from->anim_opt;
    anim_opt *t = to->anim_opt;
    // With frame_no at 12 in the old molecule, the new one also starts from 12. The window is
    // shared by pointer, and the old molecule's copy stays set.
    t->recording = f->recording;
    t->max_frames = f->max_frames;
    t->frame_no = f->frame_no;
    t->frames_buffered = f->frames_buffered;
    t->movie_window = f->movie_window;
}

void builder_movie_frame(builder_win *b)
{
    if (mol(b) && mol(b)->anim_opt && mol(b)->anim_opt->recording)
        movie_record_frame(mol(b), b->conf->record_dir_path, builder_frame, b->area);
}

void builder_movie_close(builder_win *b)
{
    anim_opt *a = mol(b) ? mol(b)->anim_opt : nullptr;
    if (!a || !a->movie_window) return;
    GtkWidget *w = static_cast<GtkWidget *>(a->movie_window);
    // Cleared before the destroy, so code run by the widget's teardown finds neither a window nor
    // a running take, and a second close returns early.
    a->movie_window = nullptr;
    a->recording = 0;
    gtk_widget_destroy(w);
}

}  // namespace builder_gtk
}  // namespace velmol
