// Models for the result-window tests: results streams of testdata/jobs read
// through the results reader, the values their generator put in (the
// ".expected" files), and a reader of the line strips a plot drew.
#ifndef VELMOL_RESULTS_TEST_MODELS_H
#define VELMOL_RESULTS_TEST_MODELS_H

#include "velmol/viewer/results/graph_sink.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace velmol;

namespace results_test {

inline std::string job_path(const std::string &job, const std::string &ext)
{
    return std::string(VEL_TESTDATA_DIR) + "/jobs/" + job + "/" + job + ext;
}

// The results stream of a job of testdata/jobs.
inline velmol::model *read_job(const std::string &job)
{
    std::string path = job_path(job, ".vlm");
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp) return nullptr;
    velmol::model *m = velmol::read_input_file(fp, path.c_str()).release();
    std::fclose(fp);
    return m;
}

// The lines of a job's ".expected" file that begin with key, split in words.
inline std::vector<std::vector<std::string>> expected(const std::string &job, const std::string &key)
{
    std::ifstream f(job_path(job, ".expected"));
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::vector<std::string> w;
        std::string t;
        while (in >> t) w.push_back(t);
        if (!w.empty() && w[0] == key) rows.push_back(w);
    }
    return rows;
}

// Every point of the strips a plot drew, with how often it was drawn.
inline std::map<std::pair<int, int>, int> strip_points(const graph_sink &s)
{
    std::map<std::pair<int, int>, int> pts;
    for (const graph_item &it : s.items)
        if (it.kind == GRAPH_STRIP)
            for (size_t k = 0; k + 1 < it.xy.size(); k += 2) pts[{(int)it.xy[k], (int)it.xy[k + 1]}]++;
    return pts;
}

inline int count_kind(const graph_sink &s, int kind)
{
    int n = 0;
    for (const graph_item &it : s.items) n += it.kind == kind;
    return n;
}

// A point drawn at column X within one pixel of row Y.
inline bool drawn_near(const std::map<std::pair<int, int>, int> &pts, int X, int Y)
{
    for (int dy = -1; dy <= 1; dy++)
        if (pts.count({X, Y + dy})) return true;
    return false;
}

}  // namespace results_test

#endif
