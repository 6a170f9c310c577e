// A window whose Memory entry stores what it is given, and whose Charge
// entry has no handler at all.
namespace {

void on_title_changed(GtkEditable *e, gpointer)
{
    std::string refused = form_set_title(q->f, *q->m, entry_text(GTK_WIDGET(e)).c_str());
    if (!refused.empty()) refuse_field_text(q, GTK_WIDGET(e), q->m->title, refused);
}

void on_memory_changed(GtkEditable *e, gpointer)
{
    form_set_memory(q->f, *q->m, entry_text(GTK_WIDGET(e)).c_str());
}

void create(qdeck_form *q)
{
    q->qdk_entry_title = entry("", 0, 499);
    q->qdk_entry_mem = entry("", 25, 49);
    q->qdk_entry_geom1 = entry("0", 25, 10);
    on(q->qdk_entry_title, "changed", G_CALLBACK(on_title_changed), 0);
    on(q->qdk_entry_mem, "changed", G_CALLBACK(on_memory_changed), 1);
}

}  // namespace
