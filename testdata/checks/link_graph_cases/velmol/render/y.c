/* Returns the constant 2 and calls no other code. */
int vel_y(void)
{
    return 2;
}
