// A coordinate written nan or inf is refused by the readers of the suite's
// own files, like any other word that is not a number.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "velmol/core/tests/core_test_util.h"
#include "velmol/core/build_files.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"

using namespace velmol;

using namespace coretest;

TEST(CoreNumberWords, NanAndInfCoordinatesAreRefused)
{
    scratch tmp;
    // The last word is made of digits but overflows a double, so a check on spelling alone would
    // let it through as infinity.
    for (const char *bad : {"nan", "-inf", "Infinity", "1e999"}) {
        SCOPED_TRACE(bad);
        {
            capture cap;
            std::string p = tmp.path("b.vlb");
            write_file(p, std::string("$coord 1\n 0 0 0 C C.3 C_3\n ") + bad + " 0 0 C C.3 C_3\n$end\n");
            bmodel *b = read_build_file(p.c_str()).release();
            ASSERT_NE(b, nullptr);
            // The good first atom stays: a bad line costs only its own atom, and the reader still
            // returns a model.
            EXPECT_EQ(b->nr_atoms, 1);
            EXPECT_TRUE(cap.has("Input error on line")) << said();
            destroy_bmodel(b);
        }
        {
            capture cap;
            std::string p = tmp.path("r.vlm");
            write_file(p, std::string("$coord 1.0\n 0 0 0 c\n 0 ") + bad + " 0 h\n$end\n");
            model *m = get_input(p.c_str(), {}).release();
            // Either outcome passes here, no model at all or one without the bad atom. What may
            // not happen is a stored coordinate that is not finite, or a second atom kept with
            // some substitute value.
            if (m) {
                for (int a = 0; a < m->nr_atoms; a++)
                    for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(m->atom_coords[a][k]));
                EXPECT_LT(m->nr_atoms, 2);
                destroy_model(m);
            }
        }
    }
}
