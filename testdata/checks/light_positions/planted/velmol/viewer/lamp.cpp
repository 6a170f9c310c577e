void lamp(const float *p)
{
    // glLightfv(GL_LIGHT1, GL_POSITION, p) in a comment is no call
    const char *s = "glLightfv(GL_LIGHT1, GL_POSITION, p)";
    glLightfv(GL_LIGHT1, GL_POSITION, p);
}
