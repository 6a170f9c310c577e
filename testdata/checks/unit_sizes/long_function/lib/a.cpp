// Both functions add rising constants: small(0) returns 6 and longer(0) returns 36.
int small(int x)
{
    x += 1;
    x += 2;
    x += 3;
    return x;
}
int longer(int x)
{
    x += 1;
    x += 2;
    x += 3;
    x += 4;
    x += 5;
    x += 6;
    x += 7;
    x += 8;
    return x;
}
