// Test-side reader and grammar check of the results stream, written from the
// stream's definition (keywords, their order, the line forms and the counts),
// independently of logsift's writer.
#ifndef VEL_LOGSIFT_TESTS_STREAM_CHECK_H
#define VEL_LOGSIFT_TESTS_STREAM_CHECK_H

#include <map>
#include <string>
#include <vector>

struct sc_shell {
    std::string type;
    std::vector<double> exps, coefs;
};

struct sc_orbital {
    int num = 0;
    double eig = 0;
    std::vector<double> c;
};

struct sc_mode {
    std::string sym;
    double freq = 0, ir = 0, raman = 0, rot = 0;
};

struct sc_nmr {
    std::string label;
    int atom = 0;
    double iso = 0, aniso = 0;
};

struct sc_stream {
    std::vector<std::string> errors;    // grammar violations, empty when the stream is good
    std::vector<std::string> sections;  // keywords in the order met
    double factor = 0;
    std::vector<std::vector<double>> xyz;
    std::vector<std::string> el;
    std::vector<std::vector<int>> group_atoms;  // $atoms, per group, from 1
    std::vector<std::string> group_labels;
    std::vector<std::vector<sc_shell>> groups;  // $basis
    std::string pople;
    std::map<std::string, std::vector<sc_orbital>> orbitals;  // by keyword
    int ncoefs_expected = 0;                                  // functions counted from $atoms and $basis
    std::vector<sc_mode> modes;
    bool vcd = false;
    std::vector<std::vector<double>> normal;  // [run = atom*3 + comp][mode]
    std::vector<sc_nmr> nmr;
    bool has_energy = false;
    double energy = 0;
    bool has_final_energy = false;
    double final_energy = 0;
    int opt_steps = 0;
    std::vector<double> cycle_energy;
    std::vector<std::vector<std::vector<double>>> geoms;  // [block][atom][3]
    std::vector<std::pair<double, double>> rmsg;
    int nalpha = -99, nbeta = -99;
    bool ended = false;
};

// Parses and checks a whole stream.
sc_stream check_stream(const std::string &text);
std::string join_errors(const sc_stream &s);

#endif
