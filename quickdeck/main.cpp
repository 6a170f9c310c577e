// quickdeck: the Job Parameters form that writes an engine input deck for a
// build file or for the geometry of an existing deck.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <memory>

#include "quickdeck/form.h"

int main(int argc, char **argv)
{
    // GTK takes its own options first; the display is opened only once there
    // is a file to work on, so the usage text and the file messages need none
    // and every end has status 0.
    gtk_parse_args(&argc, &argv);
    auto m = std::make_unique<quickdeck::deck_model>();
    quickdeck::deck_files files;
    if (!quickdeck::start_quickdeck(argc, argv, *m, files)) return 0;
    if (!gtk_init_check(&argc, &argv)) {
        std::printf("Cannot open the display for the Job Parameters window.\n");
        return 0;
    }
    // Decks are read by the engine: their numbers always have a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    // The model starts from its defaults before the first preview is made, so
    // that the preview already says what the form's controls show.
    quickdeck::reset_buffer_values(*m);
    quickdeck::qdeck_form *q = quickdeck::create_qdeck_window(*m, files);
    gtk_widget_show(q->window);
    if (!q->ended) gtk_main();
    quickdeck::destroy_qdeck_form(q);
    return 0;
}
