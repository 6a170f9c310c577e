// Rules of the movie capture of a view that need no display: the names of
// the frame files and the movie, the size estimate, the encoder and clean-up
// commands (every word quoted for the shell), and the frame counters the
// record buttons set.
#ifndef VELMOL_CORE_MOVIE_RULES_H
#define VELMOL_CORE_MOVIE_RULES_H

#include <string>

#include "velmol/core/records.h"

namespace velmol {

enum { MOVIE_STOP = 0, MOVIE_PAUSE = 1, MOVIE_RECORD = 2, MOVIE_CLEAR = 3 };

// "velmol%05d.jpg".
std::string movie_frame_name(int frame_no);
// dir + "/" + movie_frame_name.
std::string movie_frame_path(const char *dir, int frame_no);
// "  ~ %.0f MB (%.0f sec @ 25fps)" for n frames.
std::string movie_size_estimate(int n);
// cd '<dir>'; <encoder> '<movie>' >/dev/null   (quoted words, encoder as configured)
std::string movie_encode_command(const char *dir, const char *encoder, const char *movie_file);
// rm -f '<dir>'/velmol?????.jpg
std::string movie_clear_command(const char *dir);
// The counters after a record button (kind MOVIE_*; state: the Record
// toggle's state for MOVIE_RECORD).
void movie_record_state(anim_opt *a, int kind, int state);
// The movie file for a chosen path: ".avi" appended unless it ends so (in
// any case).
std::string movie_file_name(const char *chosen);

}  // namespace velmol

#endif
