result_window alpha_window_row();
result_window beta_window_row();
/* gamma_window_row is in a comment, not in the list */
inline constexpr result_window (*const result_window_rows[])() = {
    alpha_window_row,
    beta_window_row,
    alpha_window_row,
    delta_window_row,
};
