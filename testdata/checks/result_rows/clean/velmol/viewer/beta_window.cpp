// Supplies the result_window row initialised with the path /Window/Beta.
result_window beta_window_row()
{
    return {"/Window/Beta"};
}
