// Movie capture rules without a display.
#include "velmol/core/movie_rules.h"

#include <cstdio>
#include <string>

#include "velmol/core/launcher.h"

namespace velmol {

std::string movie_frame_name(int frame_no)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "velmol%05d.jpg", frame_no);
    return buf;
}

std::string movie_frame_path(const char *dir, int frame_no)
{
    return std::string(dir ? dir : "") + "/" + movie_frame_name(frame_no);
}

std::string movie_size_estimate(int n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "  ~ %.0f MB (%.0f sec @ 25fps)", n * 0.075, n / 25.0);
    return buf;
}

std::string movie_encode_command(const char *dir, const char *encoder, const char *movie_file)
{
    // The encoder's output goes to the null device: nothing reads it, and a
    // closed pipe would end the encoder in the middle of the movie.
    return "cd " + shell_quote(dir ? dir : "") + "; " + (encoder ? encoder : "") + " " +
           shell_quote(movie_file ? movie_file : "") + " </dev/null >/dev/null";
}

std::string movie_clear_command(const char *dir)
{
    return "rm -f " + shell_quote(dir ? dir : "") + "/velmol?????.jpg";
}

void movie_record_state(anim_opt *a, int kind, int state)
{
    if (!a) return;
    switch (kind) {
        case MOVIE_STOP:
            a->recording = 0;
            a->frame_no = 0;
            break;
        case MOVIE_PAUSE:
            a->recording = 0;
            break;
        case MOVIE_RECORD:
            a->recording = state ? 1 : 0;
            break;
        case MOVIE_CLEAR:
            a->recording = 0;
            a->frame_no = 0;
            a->frames_buffered = 0;
            break;
        default:
            break;
    }
}

std::string movie_file_name(const char *chosen)
{
    std::string name = chosen ? chosen : "";
    // the ending in any case of ASCII letters, whatever the locale
    static const char avi[] = ".avi";
    bool ends_avi = name.size() >= 4;
    for (size_t i = 0; ends_avi && i < 4; i++) {
        char c = name[name.size() - 4 + i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        ends_avi = c == avi[i];
    }
    if (!ends_avi) name += ".avi";
    return name;
}

}  // namespace velmol
