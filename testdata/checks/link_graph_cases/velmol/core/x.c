/* Returns the constant 1 and calls no other code. */
int vel_x(void)
{
    return 1;
}
