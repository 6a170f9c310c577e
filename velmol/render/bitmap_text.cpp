/*
 * Draws text at a raster position, one 10-point Helvetica GLUT character at a time, and needs a
 * current OpenGL context; a null text sets the raster position but draws nothing.
 */
#include "velmol/render/bitmap_text.h"

#include <GL/gl.h>
#include <GL/glut.h>

namespace velmol {

void print_bitmap_string_3d(const char *text, float x, float y, float z)
{
    glPushMatrix();
    glRasterPos3f(x, y, z);
    if (text)
        for (const char *c = text; *c; c++) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, *c);
    glPopMatrix();
}

void print_bitmap_string(const char *text, float x, float y)
{
    glPushMatrix();
    glRasterPos2f(x, y);
    if (text)
        for (const char *c = text; *c; c++) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_10, *c);
    glPopMatrix();
}

}  // namespace velmol
