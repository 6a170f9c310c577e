#include "undo.h"

using namespace velmol;

void set_undo_notifier(undo_notify_fn /*fn*/, void */*data*/)
{}

undo_state get_undo_state()
{ return undo_state(); }

undo_node * save_to_undo(bmodel */*m*/, unsigned /*kind*/)
{ return nullptr; }

int restore_from_undo(bmodel */*m*/)
{ return 0; }

int redo(bmodel */*m*/)
{ return 0; }

void restart_undo(bmodel */*m*/)
{}

void free_undo_list()
{}

