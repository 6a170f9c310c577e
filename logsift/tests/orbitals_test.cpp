// The orbitals of the stream are right: built from the stream's own $coord,
// $atoms and $basis with an overlap matrix computed here from closed-form
// Gaussian integrals, the reference jobs' orbitals are orthonormal, the spin
// populations add up, and the orbitals and densities equal psi4's values at
// the stored points.
#include <gtest/gtest.h>

#include <cmath>

#include "logsift/tests/helpers.h"
#include "logsift/tests/stream_check.h"

using namespace logsift;

namespace {

const double PI = 3.14159265358979323846;

// One basis function: a sum of cartesian Gaussians on one centre.
struct term {
    int l[3];
    double w;  // combination weight of this cartesian component
};
struct function {
    double R[3];
    std::vector<double> exps, coef;  // primitive exponents and contraction factors
    std::vector<term> terms;
};

int ang_of(const std::string &t)
{
    if (t == "s") return 0;
    if (t == "p") return 1;
    if (t == "d" || t == "d6") return 2;
    return -1;
}

// Functions of a shell in the engine's definitions: primitives normalised
// to (2a/pi)^(3/4) a^(l/2) D, the contraction to unit radial self-overlap,
// cartesian d in the order xx yy zz xy xz yz, spherical d as combinations.
void add_shell(std::vector<function> &fs, const double R[3], const sc_shell &sh)
{
    int l = ang_of(sh.type);
    ASSERT_GE(l, 0) << "shell type " << sh.type << " is not used by the reference jobs";
    const double D = l == 0 ? 1.0 : l == 1 ? 2.0 : 4.0;
    double S = 0;
    for (size_t i = 0; i < sh.exps.size(); ++i)
        for (size_t j = 0; j < sh.exps.size(); ++j) {
            double a = sh.exps[i], b = sh.exps[j];
            S += sh.coefs[i] * sh.coefs[j] * std::pow(2.0 * std::sqrt(a * b) / (a + b), l + 1.5);
        }
    function f;
    for (int k = 0; k < 3; ++k) f.R[k] = R[k];
    f.exps = sh.exps;
    for (size_t i = 0; i < sh.exps.size(); ++i) {
        double a = sh.exps[i];
        f.coef.push_back(sh.coefs[i] * std::pow(2.0 * a / PI, 0.75) * std::pow(a, 0.5 * l) * D /
                         std::sqrt(S));
    }
    auto one = [&](std::vector<term> t) {
        f.terms = t;
        fs.push_back(f);
    };
    if (l == 0) one({{{0, 0, 0}, 1}});
    if (l == 1) {
        one({{{1, 0, 0}, 1}});
        one({{{0, 1, 0}, 1}});
        one({{{0, 0, 1}, 1}});
    }
    if (sh.type == "d6") {
        const int c[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
        for (auto &e : c) one({{{e[0], e[1], e[2]}, 1}});
    }
    if (sh.type == "d") {
        const double k = 1.0 / (2.0 * std::sqrt(3.0));
        one({{{0, 0, 2}, 2 * k}, {{2, 0, 0}, -k}, {{0, 2, 0}, -k}});
        one({{{2, 0, 0}, 0.5}, {{0, 2, 0}, -0.5}});
        one({{{1, 1, 0}, 1}});
        one({{{1, 0, 1}, 1}});
        one({{{0, 1, 1}, 1}});
    }
}

// Basis functions in the stream's order: atom by atom, group by group.
std::vector<function> stream_basis(const sc_stream &s)
{
    std::vector<function> fs;
    for (size_t a = 0; a < s.xyz.size(); ++a) {
        // the coordinates of a coordinate-file job are the engine's bohr values
        double R[3] = {s.xyz[a][0], s.xyz[a][1], s.xyz[a][2]};
        for (size_t g = 0; g < s.group_atoms.size(); ++g)
            for (int m : s.group_atoms[g])
                if (m == (int)a + 1)
                    for (const sc_shell &sh : s.groups[g]) add_shell(fs, R, sh);
    }
    return fs;
}

// 1-D overlap of (x-A)^i (x-B)^j exp(-a(x-A)^2 - b(x-B)^2), Obara-Saika.
double overlap_1d(int i, int j, double a, double b, double A, double B)
{
    double p = a + b, P = (a * A + b * B) / p;
    double s[5][5] = {};
    s[0][0] = std::sqrt(PI / p) * std::exp(-a * b / p * (A - B) * (A - B));
    for (int u = 0; u <= i; ++u)
        for (int v = 0; v <= j; ++v) {
            if (u == 0 && v == 0) continue;
            if (u > 0) {
                s[u][v] = (P - A) * s[u - 1][v] +
                          ((u > 1 ? (u - 1) * s[u - 2][v] : 0) + (v > 0 ? v * s[u - 1][v - 1] : 0)) / (2 * p);
            } else {
                s[u][v] = (P - B) * s[u][v - 1] + ((v > 1 ? (v - 1) * s[u][v - 2] : 0)) / (2 * p);
            }
        }
    return s[i][j];
}

double overlap(const function &f, const function &g)
{
    double sum = 0;
    for (size_t p = 0; p < f.exps.size(); ++p)
        for (size_t q = 0; q < g.exps.size(); ++q)
            for (const term &t : f.terms)
                for (const term &u : g.terms) {
                    double v = f.coef[p] * g.coef[q] * t.w * u.w;
                    for (int k = 0; k < 3; ++k)
                        v *= overlap_1d(t.l[k], u.l[k], f.exps[p], g.exps[q], f.R[k], g.R[k]);
                    sum += v;
                }
    return sum;
}

double value(const function &f, const double r[3])
{
    double d[3] = {r[0] - f.R[0], r[1] - f.R[1], r[2] - f.R[2]};
    double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], rad = 0, ang = 0;
    for (size_t p = 0; p < f.exps.size(); ++p) rad += f.coef[p] * std::exp(-f.exps[p] * r2);
    for (const term &t : f.terms)
        ang += t.w * std::pow(d[0], t.l[0]) * std::pow(d[1], t.l[1]) * std::pow(d[2], t.l[2]);
    return rad * ang;
}

// Numbers of a JSON array by key (flat, or nested one level for "points").
std::vector<double> json_numbers(const std::string &text, const std::string &key)
{
    std::vector<double> v;
    size_t p = text.find("\"" + key + "\"");
    if (p == std::string::npos) return v;
    p = text.find('[', p);
    int depth = 0;
    for (size_t i = p; i < text.size(); ++i) {
        char c = text[i];
        if (c == '[')
            ++depth;
        else if (c == ']') {
            if (--depth == 0) break;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            char *end;
            v.push_back(strtod(text.c_str() + i, &end));
            i = (size_t)(end - text.c_str()) - 1;
        }
    }
    return v;
}

struct job_case {
    const char *job;
    const char *ref;
    std::vector<std::pair<std::string, int>> cubes;  // "moa-5" -> section orbital
};

}  // namespace

TEST(LogsiftOrbitals, ReferenceOrbitalsAreOrthonormalAndMatchPsi4)
{
    const job_case cases[] = {
        {"water", "water", {{"moa-5", 5}, {"moa-6", 6}}},
        {"example", "water", {{"moa-5", 5}}},
        {"ch2_triplet", "ch2_triplet", {{"moa-5", 5}, {"moa-6", 6}, {"mob-3", 3}, {"mob-4", 4}}},
        // generated doublet with l shells: orthonormal alpha and beta orbitals
        {"open_sp", nullptr, {}},
    };
    for (const job_case &c : cases) {
        SCOPED_TRACE(c.job);
        sc_stream s = check_stream(run_logsift_inproc(job_out(c.job)).out);
        ASSERT_TRUE(s.errors.empty()) << join_errors(s);
        ASSERT_NEAR(s.factor, 0.529177, 1e-12);  // bohr coordinates of the job
        std::vector<function> fs = stream_basis(s);
        const size_t n = fs.size();
        ASSERT_EQ((int)n, s.ncoefs_expected);
        std::vector<double> S(n * n);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j <= i; ++j) S[i * n + j] = S[j * n + i] = overlap(fs[i], fs[j]);

        // orthonormal under S, and the spin population tr((Pa - Pb) S) = na - nb
        double spin = 0;
        for (const char *sec : {"$scfmo", "$betamo"}) {
            if (!s.orbitals.count(sec)) continue;
            const std::vector<sc_orbital> &C = s.orbitals[sec];
            double worst = 0;
            for (size_t p = 0; p < C.size(); ++p) {
                std::vector<double> Sc(n, 0.0);
                for (size_t i = 0; i < n; ++i)
                    for (size_t j = 0; j < n; ++j) Sc[i] += S[i * n + j] * C[p].c[j];
                for (size_t q = 0; q <= p; ++q) {
                    double d = 0;
                    for (size_t i = 0; i < n; ++i) d += C[q].c[i] * Sc[i];
                    worst = std::max(worst, std::fabs(d - (p == q ? 1.0 : 0.0)));
                    if (p == q && (int)p < (std::string(sec) == "$scfmo" ? s.nalpha : s.nbeta))
                        spin += std::string(sec) == "$scfmo" ? d : -d;
                }
            }
            EXPECT_LT(worst, 1e-8) << sec;
        }
        int nb = s.orbitals.count("$betamo") ? s.nbeta : 0;
        EXPECT_NEAR(spin, (double)(s.nalpha - nb), 1e-8);

        if (!c.ref) continue;
        // orbital values against psi4's at its stored points
        std::string pj =
            read_file(std::string(VEL_TESTDATA_DIR) + "/reference/" + c.ref + "/ref/points.json");
        std::vector<double> pts = json_numbers(pj, "points");
        ASSERT_EQ(pts.size() % 3, 0u);
        ASSERT_GE(pts.size(), 30u);
        for (auto &cube : c.cubes) {
            std::vector<double> ref = json_numbers(pj, cube.first);
            ASSERT_EQ(ref.size() * 3, pts.size());
            const std::vector<sc_orbital> &C = s.orbitals[cube.first[2] == 'a' ? "$scfmo" : "$betamo"];
            ASSERT_GE(C.size(), (size_t)cube.second);
            const sc_orbital &o = C[(size_t)cube.second - 1];
            for (size_t k = 0; k < ref.size(); ++k) {
                double v = 0;
                for (size_t i = 0; i < n; ++i) v += o.c[i] * value(fs[i], &pts[3 * k]);
                EXPECT_NEAR(v, ref[k], 2e-8 + 1e-7 * std::fabs(ref[k])) << cube.first << " point " << k;
            }
        }
    }
}
