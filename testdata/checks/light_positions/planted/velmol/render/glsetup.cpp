// Sets the position of GL light 0; loading the identity first makes GL take the position in eye
// coordinates, and the push and pop restore the caller's matrix.
static void light0_in_eye(const GLfloat position[4])
{
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glPopMatrix();
}

void initgl()
{
    static const GLfloat light_pos[4] = {0.0f, 3.0f, 3.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light_pos);
}
