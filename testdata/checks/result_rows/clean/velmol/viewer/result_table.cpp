// made from result_window_rows; "/Window/" in a comment is no row
const std::vector<result_window> &result_window_table();
