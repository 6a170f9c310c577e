// Helpers of the deck generator tests: scratch directories, small file
// utilities and a fresh model.
#ifndef QUICKDECK_TESTS_QD_TEST_UTIL_H
#define QUICKDECK_TESTS_QD_TEST_UTIL_H

#include "util/tests/test_files.h"
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "quickdeck/deck_model.h"

namespace qdtest {

// A fresh scratch directory, removed with its files at the end.
struct scratch {
    std::string dir;
    scratch()
    {
        char tmpl[] = "/tmp/vel-deck-XXXXXX";
        char *d = mkdtemp(tmpl);
        dir = d ? d : "";
    }
    ~scratch()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
};

using vel_test::write_file;

using vel_test::read_file;

inline bool exists(const std::string &path)
{
    return std::filesystem::exists(path);
}

// A model as at program start, reset as start-up resets it.
inline std::unique_ptr<quickdeck::deck_model> fresh_model()
{
    auto m = std::make_unique<quickdeck::deck_model>();
    quickdeck::reset_buffer_values(*m);
    return m;
}

inline std::string testdata(const std::string &name)
{
    return std::string(VEL_TESTDATA_DIR) + "/quickdeck/" + name;
}

}  // namespace qdtest

#endif
