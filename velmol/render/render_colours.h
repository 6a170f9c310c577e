// Background colours of the GL views (red, green, blue, 0..1), set from the
// configuration and the colour dialogs and read by the drawing.
#ifndef VELMOL_RENDER_COLOURS_H
#define VELMOL_RENDER_COLOURS_H

extern float viewer_RGB[3];
extern float builder_RGB[3];

#endif
