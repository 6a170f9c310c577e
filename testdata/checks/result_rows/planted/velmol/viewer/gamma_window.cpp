// a window whose row nobody listed
result_window gamma_window_row()
{
    return {"/Window/Gamma"};
}
