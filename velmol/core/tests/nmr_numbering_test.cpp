// Shieldings of a job whose geometry begins with a dummy atom, read back
// through logsift and the results reader: each lands on its own atom.
#include "velmol/core/tests/core_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"

using namespace velmol;

using namespace coretest;

TEST(CoreNmrNumbering, ShieldingsLandOnTheirOwnAtomsAfterADummyAtom)
{
    // testdata/jobs/nmr_dummy (tools/logsift_jobs.py): methanol after a dummy
    // atom; the engine numbers the shieldings 2 to 7.
    const std::string out = std::string(VEL_TESTDATA_DIR) + "/jobs/nmr_dummy/nmr_dummy.out";
    const std::string cmd = "'" + std::string(VEL_BINARY_DIR) + "/bin/logsift' '" + out + "' 2>/dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    model *m;
    {
        capture quiet;
        m = read_input_file(p, out.c_str()).release();
    }
    pclose(p);
    ASSERT_NE(m, nullptr);
    // The values the generator gave each atom of methanol (C O H H H H).
    const char *sym[6] = {"C ", "O ", "H ", "H ", "H ", "H "};
    const double iso[6] = {139.876543, 335.111111, 31.5, 27.125, 27.25, 27.375};
    ASSERT_EQ(m->nr_atoms, 6);
    EXPECT_EQ(m->calc_data->nr_nmr, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(std::string(config_elements.config_name[m->atom_type[i]]), sym[i]) << i;
        EXPECT_NEAR(m->calc_data->nmr_shielding[i], iso[i], 1e-4) << i;
    }
    destroy_model(m);
}
