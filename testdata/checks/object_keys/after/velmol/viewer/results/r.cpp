// not rewritten: this library does not link the widgets' one
void g(void *w) { g_object_get_data(G_OBJECT(w), "results_key"); }
