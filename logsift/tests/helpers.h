// Shared helpers of the logsift tests: running the filter in-process,
// reading files and the generator's expected values.
#ifndef VEL_LOGSIFT_TESTS_HELPERS_H
#define VEL_LOGSIFT_TESTS_HELPERS_H

#include "util/tests/test_files.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "logsift/logsift.h"

using namespace logsift;

// Runs the filter inside the test process and loads the values its output is compared with. A test
// gets a path from job_out, passes it to run_logsift_inproc and keeps both output texts in a
// run_result. read_expected parses the job's value file into an expected_job, whose vectors follow
// the order of the lines in that file. The helpers share no state, so calls can come in any order.
struct run_result {
    std::string out, err;
};

inline run_result run_logsift_inproc(const std::string &path)
{
    run_result r;
    char *ob = nullptr, *eb = nullptr;
    size_t on = 0, en = 0;
    FILE *o = open_memstream(&ob, &on);
    FILE *e = open_memstream(&eb, &en);
    const char *argv[] = {"logsift", path.c_str(), "-flag"};
    logsift_run(3, argv, o, e);
    // Closing flushes the memory stream and makes its buffer and length final, so both must be
    // closed before the copies below. The buffers outlive the streams and have to be freed here.
    fclose(o);
    fclose(e);
    r.out.assign(ob, on);
    r.err.assign(eb, en);
    free(ob);
    free(eb);
    return r;
}

using vel_test::read_file;

using vel_test::write_file;

inline std::string jobs_dir()
{
    return std::string(VEL_TESTDATA_DIR) + "/jobs";
}
// Directory and file share the job's name: "opt" gives <jobs_dir>/opt/opt.out.
inline std::string job_out(const std::string &j)
{
    return jobs_dir() + "/" + j + "/" + j + ".out";
}

// Values the generator put into a job (<job>.expected).
struct expected_job {
    std::vector<std::string> names;
    std::vector<std::vector<double>> coord;
    bool has_energy = false;
    double energy = 0;
    std::vector<std::vector<double>> cycles;              // energy, rmsg, rmsd
    std::vector<std::vector<std::vector<double>>> geoms;  // [block][atom][3]
    struct mode {
        std::string sym;
        // A nonzero rot in one mode is enough for compare() to expect the stream's vcd flag.
        double freq, ir, raman, rot;
    };
    std::vector<mode> modes;
    std::vector<std::vector<std::vector<double>>> disp;  // [mode][atom][3]
    struct nmr {
        std::string label;
        int atom;
        double iso, aniso;
    };
    std::vector<nmr> shieldings;
    // Stays -1 when the file has no such line.
    int nalpha = -1, nbeta = -1;
};

// The first word of each line selects the field; lines with other keys are skipped. A file that
// cannot be opened yields the defaults, not an error.
inline expected_job read_expected(const std::string &path)
{
    expected_job x;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream is(line);
        std::string key;
        is >> key;
        if (key == "coord") {
            std::string n;
            double a, b, c;
            is >> n >> a >> b >> c;
            x.names.push_back(n);
            x.coord.push_back({a, b, c});
        } else if (key == "energy") {
            is >> x.energy;
            x.has_energy = true;
        } else if (key == "cycle") {
            int k;
            double e, g, d;
            is >> k >> e >> g >> d;
            x.cycles.push_back({e, g, d});
        } else if (key == "optgeom") {
            size_t k;
            double a, b, c;
            is >> k >> a >> b >> c;
            // Block numbers count from 0: k = 2 on an empty list makes three blocks, the first two
            // empty until their own lines come.
            if (x.geoms.size() <= k) x.geoms.resize(k + 1);
            x.geoms[k].push_back({a, b, c});
        } else if (key == "mode") {
            expected_job::mode m;
            is >> m.sym >> m.freq >> m.ir >> m.raman >> m.rot;
            x.modes.push_back(m);
        } else if (key == "disp") {
            // Only m selects a slot; a is read to get past it, so a mode's lines must be in atom
            // order.
            size_t m, a;
            double dx, dy, dz;
            is >> m >> a >> dx >> dy >> dz;
            if (x.disp.size() <= m) x.disp.resize(m + 1);
            x.disp[m].push_back({dx, dy, dz});
        } else if (key == "nmr") {
            expected_job::nmr r;
            is >> r.label >> r.atom >> r.iso >> r.aniso;
            x.shieldings.push_back(r);
        } else if (key == "nalpha") {
            is >> x.nalpha;
        } else if (key == "nbeta") {
            is >> x.nbeta;
        }
    }
    return x;
}

#endif
