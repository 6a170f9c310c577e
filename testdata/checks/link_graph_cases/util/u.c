/* Returns the constant 0 and calls no other code. */
int vel_u(void)
{
    return 0;
}
