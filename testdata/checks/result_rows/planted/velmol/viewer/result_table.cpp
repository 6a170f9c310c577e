// Supplies the result_window row initialised with the path /Window/Table.
result_window table_window_row()
{
    return {"/Window/Table"};
}
