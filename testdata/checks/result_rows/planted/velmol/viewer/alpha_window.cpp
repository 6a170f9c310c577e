/*
 * Declares a file-local widget creator and supplies the /Window/Alpha row.
 */
namespace {
GtkWidget *create_alpha(model_data *md, GtkWidget *main_window);
}  // namespace

result_window alpha_window_row()
{
    return {"/Window/Alpha"};
}
