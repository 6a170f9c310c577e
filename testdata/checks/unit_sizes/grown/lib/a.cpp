// Adds 1 through 9 in turn, so listed(0) returns 45.
int listed(int x)
{
    x += 1;
    x += 2;
    x += 3;
    x += 4;
    x += 5;
    x += 6;
    x += 7;
    x += 8;
    x += 9;
    return x;
}
