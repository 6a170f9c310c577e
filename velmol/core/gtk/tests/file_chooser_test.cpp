// The file chooser without a display: kinds without a dialog answer Cancel
// before any widget is made (the rules themselves: core
// file_dialog_rules_test).
#include "velmol/core/gtk/file_chooser.h"

#include <gtest/gtest.h>

using namespace velmol;

TEST(FileChooserKinds, KindTwoAndUnknownKindsAnswerCancelWithoutADialog)
{
    char path[256] = "unchanged";
    for (int kind : {2, 11, -1, 100}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(file_dialog_kind_info(kind), nullptr);
        // no display is open in this program: a dialog would fail here
        EXPECT_EQ(call_file_dialog(kind, path, sizeof path, nullptr, nullptr), FILE_DIALOG_CANCEL);
        EXPECT_STREQ(path, "unchanged");
    }
}
