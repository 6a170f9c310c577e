result_window alpha_window_row();
result_window beta_window_row();
// the rows in order
inline constexpr result_window (*const result_window_rows[])() = {alpha_window_row, beta_window_row};
