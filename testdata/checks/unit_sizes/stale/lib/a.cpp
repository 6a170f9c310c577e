// Adds 1, 2 and 3 in turn, so listed(4) returns 10.
int listed(int x)
{
    x += 1;
    x += 2;
    x += 3;
    return x;
}
