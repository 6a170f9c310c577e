#include <gtest/gtest.h>

#include "undo.h"

TEST(Undo, EmptyListHasNothingToUndo)
{
    undo_state s = get_undo_state();
    EXPECT_EQ(s.can_undo, 0);
    EXPECT_EQ(s.can_redo, 0);
}
