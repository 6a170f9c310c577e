// Six independent functions, f1 to f6, each return x plus 3, so f1(10) gives 13.
int f1(int x)
{
    x += 1;
    x += 2;
    return x;
}
int f2(int x)
{
    x += 1;
    x += 2;
    return x;
}
int f3(int x)
{
    x += 1;
    x += 2;
    return x;
}
int f4(int x)
{
    x += 1;
    x += 2;
    return x;
}
int f5(int x)
{
    x += 1;
    x += 2;
    return x;
}
int f6(int x)
{
    x += 1;
    x += 2;
    return x;
}
