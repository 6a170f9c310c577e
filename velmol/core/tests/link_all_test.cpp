// The molecule core, velpoint, GEOMRELAX and logsift linked into one program
// with every member of every archive (see its CMake entry), so that a name
// defined by two of the libraries fails this link instead of a window
// program's; one call into each shows that each library's own routine is
// the one reached.
#include "velmol/core/records.h"
#include "velpoint/boys.h"
#include "geomrelax/geomrelax.h"
#include "logsift/logsift.h"

#include <gtest/gtest.h>

using namespace velmol;
using namespace velpoint;
using namespace geomrelax;
using namespace logsift;

TEST(LinkAll, OneCallIntoEachLibrary)
{
    EXPECT_STREQ(bond_order_name(BOND_DOUBLE), "double");

    const boys_table *boys = fmch_table_of(1);
    ASSERT_NE(boys, nullptr);
    double f[2] = {0, 0};
    fmch_vector(*boys, f, 1, 0.0);  // F_m(0) = 1 / (2m + 1)
    EXPECT_NEAR(f[0], 1.0, 1e-10);
    EXPECT_NEAR(f[1], 1.0 / 3.0, 1e-10);

    char field[8];
    ff_fmt_i(field, 5, 42);
    EXPECT_STREQ(field, "   42");

    int v = 0;
    EXPECT_TRUE(parse_int("-17", v));
    EXPECT_EQ(v, -17);
}
