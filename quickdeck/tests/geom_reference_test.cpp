// The GEOM line's reference to the build file, read back by the molecule
// core's reader of decks (the builder finds a deck's build file through it):
// every name the form can write comes back whole.
#include <gtest/gtest.h>

#include <string>

#include "quickdeck/tests/qd_test_util.h"
#include "quickdeck/deck_writers.h"
#include "quickdeck/geom_readers.h"
#include "velmol/core/traj_grid.h"

using namespace velmol;

using namespace quickdeck;

TEST(GeomReference, QuotedOnlyWhenTheNameNeedsIt)
{
    struct row {
        const char *name, *written;
    } rows[] = {
        {"x.vlb", "x.vlb"},
        {"my job.vlb", "\"my job.vlb\""},
        {"it's.vlb", "\"it's.vlb\""},
        {"tab\there.vlb", "\"tab\there.vlb\""},
    };
    for (const row &r : rows) {
        auto m = qdtest::fresh_model();
        m->geom_file_name = r.name;
        std::string deck;
        generate_output_vel(deck, *m, 0);
        EXPECT_EQ(deck, std::string("GEOM=VLB FILE=") + r.written + "\n!!!!!!!!!!! STEP 1 !!!!!!!!!!!!!!")
            << r.name;
        EXPECT_TRUE(geom_file_referable(r.name));
    }
    EXPECT_FALSE(geom_file_referable("a\"b.vlb"));
    EXPECT_FALSE(geom_file_referable("a\nb.vlb"));
}

TEST(GeomReference, DeckReaderFindsTheSameBuildFile)
{
    const char *names[] = {"x.vlb", "my job.vlb", "it's a 'test'.vlb", "two  blanks .vlb"};
    for (const char *name : names) {
        qdtest::scratch s;
        std::string vlb = s.path(name);
        qdtest::write_file(vlb, "$coord 1.0\n0 0 0 He\n$end\n");
        auto m = qdtest::fresh_model();
        deck_files files;
        files.has_vlb = true;
        files.vlb_file = vlb;
        ASSERT_EQ(read_vlb_geom(vlb.c_str(), *m, files), 0) << name;
        std::string deck;
        generate_output_vel(deck, *m, 0);
        // Other options follow the name on the same line.
        m->geom_options[1] = "1";
        generate_output_vel(deck, *m, 0);
        qdtest::write_file(s.path("job.inp"), deck + "\n");
        char out[256];
        EXPECT_EQ(velmol::get_referenced_vlb_file(s.path("job.inp").c_str(), out), 1) << deck;
        EXPECT_EQ(std::string(out), vlb) << deck;
    }
}
