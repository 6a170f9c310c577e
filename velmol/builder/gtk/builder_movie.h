// The builder's movie capture: the "Frame Capture" window of the core's
// window services, made hidden with the window, kept across New and Open,
// and fed a frame from every expose while it records.
#ifndef VELMOL_BUILDER_GTK_BUILDER_MOVIE_H
#define VELMOL_BUILDER_GTK_BUILDER_MOVIE_H

#include "velmol/core/records.h"

namespace velmol {
namespace builder_gtk {

struct builder_win;

// Makes the hidden movie window of the window's molecule.
void builder_movie_create(builder_win *b);
// A molecule that replaces another takes over its movie window and its
// take (the frames already on disk stay counted).
void builder_movie_follow(bmodel *to, const bmodel *from);
// While recording, writes the frame just drawn (call inside the expose,
// before the swap).
void builder_movie_frame(builder_win *b);
// Destroys the movie window before the builder goes.
void builder_movie_close(builder_win *b);

}  // namespace builder_gtk
}  // namespace velmol

#endif
