// velpoint -ep and -chelp end to end: the program runs on copies of engine
// jobs (closed-form jobs of testdata/potential, the psi4 reference jobs of
// testdata/reference) and its grid files and reports are compared with
// closed forms, psi4's potential cube and independently fitted charges.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kData = VEL_TESTDATA_DIR;
const std::string kProgram = std::string(VEL_BINARY_DIR) + "/bin/velpoint";

std::string quote(const std::string &w)
{
    std::string q = "'";
    for (char c : w) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    std::string path;
    TempDir()
    {
        char t[] = "/tmp/vel_potprog_XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { std::system(("rm -rf " + quote(path)).c_str()); }
};

// Copies the files of a job directory into dir/<name>.
void copy_job(const std::string &from, const std::string &dir, const std::string &name)
{
    std::string cmd =
        "mkdir -p " + quote(dir + "/" + name) + " && cp " + quote(from) + "/*.* " + quote(dir + "/" + name);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
}

std::string run(const std::string &dir, const std::string &args)
{
    std::string cmd = "cd " + quote(dir) + " && " + quote(kProgram) + " " + args + " 2>&1 </dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Values of a grid file (after its four header lines).
std::vector<double> grid_values(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    for (int i = 0; i < 4 && std::getline(in, line); ++i) {}
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

std::vector<double> cube_values(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    int natoms;
    double d;
    in >> natoms >> d >> d >> d;
    for (int k = 0; k < 3 * 4 + 5 * natoms; ++k) in >> d;
    std::vector<double> v;
    while (in >> d) v.push_back(d);
    return v;
}

// The command words of refs.json's line, keeping only the grid and the potential.
std::string ep_command(const std::string &refs, const char *key)
{
    size_t k = refs.find(std::string("\"") + key + "\"");
    size_t a = refs.find("\"velpoint ", k) + 10, b = refs.find('"', a);
    std::stringstream ss(refs.substr(a, b - a));
    std::string w, out;
    while (ss >> w) {
        if (w == "-den" || w == "-spin" || w == "-ep") continue;
        if (w == "-moa" || w == "-mob") {
            ss >> w;
            continue;
        }
        if (w == "-end") break;
        out += w + " ";
    }
    return out + "-ep -end";
}

// psi4 reference jobs: a job directory and its job name relative to it.
const char *const kJobs[][2] = {{"water", "water/water"}, {"ch2_triplet", "ch2_triplet/ch2_triplet"}};

TEST(PotProgram, EpMatchesPsi4CubeForAnyThreadsAndMemory)
{
    TempDir tmp;
    for (const auto &job : kJobs) {
        copy_job(kData + "/reference/" + job[0], tmp.path, job[0]);
        std::string refs = slurp(kData + "/reference/" + job[0] + "/ref/refs.json");
        std::vector<double> cube = cube_values(kData + "/reference/" + job[0] + "/ref/ep.cube");
        std::string base = std::string(job[0]) + "-ep.grid";
        std::string tight = ep_command(refs, "velpoint_command_tight");
        std::string out = run(tmp.path, tight);
        ASSERT_NE(out.find("Property file: ./" + base), std::string::npos) << out;
        std::vector<double> v = grid_values(tmp.path + "/" + base);
        ASSERT_EQ(v.size(), cube.size());
        // The grid file carries 6 decimals, the cube 7 digits.
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_NEAR(v[i], cube[i], 1.5e-6 + 1e-6 * std::fabs(cube[i])) << job[0] << " point " << i;
        const std::string first = slurp(tmp.path + "/" + base);
        // 1, 3 and 8 threads and a small budget (many chunks) write the same file.
        for (const char *opt : {"-numt 1", "-numt 3", "-numt 8 -memmax 0.05"}) {
            std::remove((tmp.path + "/" + base).c_str());
            run(tmp.path, tight.substr(0, tight.size() - 8) + opt + " -ep -end");
            EXPECT_EQ(slurp(tmp.path + "/" + base), first) << job[0] << " " << opt;
        }
        // The default screening stays within 1e-5.
        std::remove((tmp.path + "/" + base).c_str());
        run(tmp.path, ep_command(refs, "velpoint_command"));
        v = grid_values(tmp.path + "/" + base);
        ASSERT_EQ(v.size(), cube.size());
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_NEAR(v[i], cube[i], 1e-5 + 1e-6 * std::fabs(cube[i])) << job[0] << " point " << i;
    }
}

// Report lines with the figures the reference cannot pin down blanked: the
// used-point count, the value of the maximum relative error (fitted potentials
// pass through zero; only its format is kept) and the sign of a zero. Every
// other number becomes its shape (sign column, integer digits, decimals) and
// is compared apart.
std::vector<std::string> report_lines(const std::string &text, int *used, std::vector<double> *nums)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        if (line.rfind("Used ", 0) == 0) {
            *used = std::atoi(line.c_str() + 5);
            line = line.substr(line.find(" out of"));
        }
        size_t z;
        while ((z = line.find("-0.000000")) != std::string::npos) line.replace(z, 9, " 0.000000");
        const std::string max_rel = "Max. relative error ";
        size_t m = line.find(max_rel);
        std::string shape;
        for (size_t i = 0; i < line.size();) {
            const bool starts = (line[i] == '-' || std::isdigit(static_cast<unsigned char>(line[i]))) &&
                                (i == 0 || line[i - 1] == ' ');
            size_t e = line.find(' ', i);
            if (e == std::string::npos) e = line.size();
            const std::string word = line.substr(i, e - i);
            if (!starts || word.find('.') == std::string::npos) {
                shape += line[i++];
                continue;
            }
            if (m == std::string::npos || i != m + max_rel.size()) nums->push_back(std::atof(word.c_str()));
            for (size_t k = 0; k < word.size(); ++k) {
                const bool digit = std::isdigit(static_cast<unsigned char>(word[k])) != 0;
                // The integer part of the unstable figure may have any length.
                if (digit && m != std::string::npos && i == m + max_rel.size() && k < word.find('.')) {
                    if (k == 0) shape += "I";
                    continue;
                }
                shape += digit ? '#' : word[k];
            }
            i = e;
        }
        out.push_back(shape);
    }
    // A missing final line feed shows as a different last line.
    if (!text.empty() && text.back() != '\n') out.push_back("<no final line feed>");
    return out;
}

TEST(PotProgram, ChelpgReportsMatchIndependentFits)
{
    TempDir tmp;
    for (const auto &job : kJobs) {
        copy_job(kData + "/reference/" + job[0], tmp.path, job[0]);
        std::string js = slurp(kData + "/reference/" + job[0] + "/ref/chelpg.json");
        for (const char *grid : {"default", "fine"}) {
            size_t g = js.find(std::string("\"") + grid + "\"");
            size_t a = js.find("\"velpoint ", g) + 10, b = js.find('"', a);
            std::string cmd = js.substr(a, b - a);
            std::string out = run(tmp.path, cmd);
            std::string got = slurp(tmp.path + "/" + job[1] + ".chelp");
            std::remove((tmp.path + "/" + job[1] + ".chelp").c_str());
            std::string want =
                slurp(kData + "/reference/" + job[0] + "/ref/chelpg-" + grid + ".chelp.expected");
            int used = 0, used_ref = 0;
            std::vector<double> n, n_ref;
            std::vector<std::string> lg = report_lines(got, &used, &n),
                                     lw = report_lines(want, &used_ref, &n_ref);
            EXPECT_EQ(lg, lw) << job[0] << " " << grid << "\n" << got << out;
            EXPECT_LE(std::abs(used - used_ref), 5) << job[0] << " " << grid;
            ASSERT_EQ(n.size(), n_ref.size()) << got;
            // RMS error, charges, total, dipole: charges within 1e-4 e, the rest
            // within what those charges allow.
            for (size_t k = 0; k < n.size(); ++k) {
                double tol = (k == 0) ? 2e-6 : 1e-4;
                if (k + 4 >= n.size()) tol = 2e-3;  // dipole (Debye)
                EXPECT_NEAR(n[k], n_ref[k], tol) << job[0] << " " << grid << " figure " << k << "\n" << got;
            }
            if (std::string(grid) != "default") continue;
            // One worker, and eight with many small chunks, fit the same charges.
            for (const char *opt : {" -numt 1", " -numt 8 -memmax 0.05"}) {
                std::string other = cmd;
                other.insert(other.find(' '), opt);
                run(tmp.path, other);
                std::string text = slurp(tmp.path + "/" + job[1] + ".chelp");
                std::remove((tmp.path + "/" + job[1] + ".chelp").c_str());
                int used_t = 0;
                std::vector<double> n_t;
                EXPECT_EQ(report_lines(text, &used_t, &n_t), lg) << job[0] << opt << "\n" << text;
                EXPECT_EQ(used_t, used) << job[0] << opt;
                ASSERT_EQ(n_t.size(), n.size()) << text;
                for (size_t k = 0; k < n.size(); ++k)
                    EXPECT_NEAR(n_t[k], n[k], 1.01e-6) << job[0] << opt << " figure " << k;
            }
        }
    }
}

TEST(PotProgram, ClosedFormJobs)
{
    TempDir tmp;
    copy_job(kData + "/potential/pointq", tmp.path, "pointq");
    copy_job(kData + "/potential/sprim", tmp.path, "sprim");
    const std::string box = "-xs -3 -ys -3.5 -zs -2.5 -xl 6 -yl 7 -zl 5 -xp 13 -yp 15 -zp 11 -fgrid 0 ";
    struct Atom {
        double x, y, z, q;
    };
    // Three point charges, no electrons: V = sum q/r.
    run(tmp.path, "pointq/pointq " + box + "-base pq -ep -end");
    std::vector<double> v = grid_values(tmp.path + "/pq-ep.grid");
    ASSERT_EQ(v.size(), 13u * 15u * 11u);
    const Atom pq[] = {{0.0, 0.0, -0.13, 0.62}, {0.0, -1.49, 1.03, -0.31}, {0.0, 1.49, 1.03, -0.31}};
    // Then -chelp gives the charges back, and a later -ep on the same grid
    // (after the fit's state is gone) still computes every point: the s
    // primitive below has electrons inside the fit's excluded spheres.
    std::string out = run(tmp.path, "pointq/pointq -chelp -end");
    std::string rep = slurp(tmp.path + "/pointq/pointq.chelp");
    EXPECT_NE(rep.find(" o           0.620000\n h          -0.310000\n h          -0.310000\n"),
              std::string::npos)
        << rep << out;
    EXPECT_NE(rep.find("RMS error (a.u.) 0.000000"), std::string::npos) << rep;
    for (int i = 0; i < 13; ++i)
        for (int j = 0; j < 15; ++j)
            for (int k = 0; k < 11; ++k) {
                double c[3] = {-3 + 0.5 * i, -3.5 + 0.5 * j, -2.5 + 0.5 * k}, ref = 0.0;
                for (const Atom &a : pq)
                    ref += a.q / std::sqrt((c[0] - a.x) * (c[0] - a.x) + (c[1] - a.y) * (c[1] - a.y) +
                                           (c[2] - a.z) * (c[2] - a.z));
                ASSERT_NEAR(v[(i * 15 + j) * 11 + k], ref, 6e-7) << i << " " << j << " " << k;
            }
    // One s primitive (exponent 0.8), doubly occupied, nuclear charge 2.
    run(tmp.path, "sprim/sprim " + box + "-base sp -chelp -ep -end");
    v = grid_values(tmp.path + "/sp-ep.grid");
    ASSERT_EQ(v.size(), 13u * 15u * 11u);
    for (int i = 0; i < 13; ++i)
        for (int j = 0; j < 15; ++j)
            for (int k = 0; k < 11; ++k) {
                double c[3] = {-3 + 0.5 * i - 0.1, -3.5 + 0.5 * j + 0.2, -2.5 + 0.5 * k - 0.3};
                double r = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
                double ref = 2.0 / r - 2.0 * std::erf(std::sqrt(1.6) * r) / r;
                ASSERT_NEAR(v[(i * 15 + j) * 11 + k], ref, 6e-7) << i << " " << j << " " << k;
            }
}

// Water with cartesian g shells (cc-pVQZ): the shell pairs beyond f-f take
// the THO kernels. psi4's own potential at the points of a 12^3 box
// (tools/velpoint/make_gshell_job.py made the job and ep_psi4.json).
TEST(PotProgram, GShellPotentialMatchesPsi4)
{
    TempDir tmp;
    copy_job(kData + "/velpoint/water_qz", tmp.path, "water_qz");
    const std::string ref = slurp(kData + "/velpoint/water_qz/ep_psi4.json");
    const std::string key = "\"velpoint_box\": \"";
    const size_t b = ref.find(key) + key.size();
    const std::string box = ref.substr(b, ref.find('"', b) - b);
    std::vector<double> psi4;
    const char *p = ref.c_str() + ref.find('[', ref.find("\"ep\":")) + 1;
    for (char *end;; p = end + 1) {
        const double x = std::strtod(p, &end);
        if (end == p) break;
        psi4.push_back(x);
        while (*end == ' ' || *end == '\n') ++end;
        if (*end != ',') break;
    }
    ASSERT_EQ(psi4.size(), 12u * 12u * 12u);
    for (const char *numt : {"1", "8"}) {
        SCOPED_TRACE(numt);
        std::remove((tmp.path + "/qz-ep.grid").c_str());
        std::string out =
            run(tmp.path, "water_qz/water_qz " + box + " -fgrid 0 -moacc 1e-10 -thresh 1e-10 -numt " + numt +
                              " -base qz -ep -end");
        std::vector<double> v = grid_values(tmp.path + "/qz-ep.grid");
        ASSERT_EQ(v.size(), psi4.size()) << out;
        // The grid file carries 6 decimals.
        for (size_t i = 0; i < v.size(); ++i)
            ASSERT_NEAR(v[i], psi4[i], 6e-7 + 1e-6 * std::fabs(psi4[i])) << "point " << i;
    }
}

TEST(PotProgram, SetupThatCannotRunSaysSoInOneLine)
{
    // A memory budget below one block: the set-up refuses, the program says
    // so in one line, writes nothing and goes on to the end.
    TempDir tmp;
    copy_job(kData + "/potential/sprim", tmp.path, "sprim");
    const char *const cases[][2] = {{"-ep", "sp-ep.grid"}, {"-chelp", "sprim/sprim.chelp"}};
    for (const auto &c : cases) {
        std::string out =
            run(tmp.path, std::string("sprim/sprim -numt 4 -memmax 0.00001 -base sp ") + c[0] + " -end");
        std::string rest;
        std::stringstream ss(out);
        std::string line;
        while (std::getline(ss, line))
            if (line.rfind("Process ID is ", 0) != 0) rest += line + "\n";
        EXPECT_EQ(rest,
                  "Electrostatic potential not available: -memmax 1e-05 MB is too small for 4 threads\n")
            << c[0] << "\n"
            << out;
        EXPECT_NE(access((tmp.path + "/" + c[1]).c_str(), F_OK), 0) << c[0];
    }
}

TEST(PotProgram, InterruptAbortsWithoutAFile)
{
    TempDir tmp;
    copy_job(kData + "/reference/caffeine", tmp.path, "caffeine");
    // The potential alone, and the fit, whose report must not come from a
    // half-computed potential.
    const char *const cases[][2] = {{"-ep", "caf-ep.grid"}, {"-chelp", "caffeine/caffeine.chelp"}};
    for (const auto &c : cases) {
        int fd[2];
        ASSERT_EQ(pipe(fd), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(fd[1], 1);
            close(fd[0]);
            close(fd[1]);
            if (chdir(tmp.path.c_str()) != 0) _exit(1);
            execl(kProgram.c_str(), kProgram.c_str(), "caffeine/caffeine", "-xp", "40", "-yp", "40", "-zp",
                  "40", "-numt", "2", "-base", "caf", c[0], "-end", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fd[1]);
        FILE *in = fdopen(fd[0], "r");
        std::string all;
        char line[512];
        bool sent = false;
        while (std::fgets(line, sizeof line, in)) {
            all += line;
            if (!sent && std::string(line) == "Computing Electrostatic Potential:\n") {
                kill(pid, SIGINT);
                sent = true;
            }
        }
        std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(sent) << c[0] << "\n" << all;
        EXPECT_NE(all.find("\n ABORTED\n"), std::string::npos) << c[0] << "\n" << all;
        EXPECT_EQ(all.find("Property file"), std::string::npos) << c[0] << "\n" << all;
        EXPECT_NE(access((tmp.path + "/" + c[1]).c_str(), F_OK), 0) << c[0];
        EXPECT_NE(access((tmp.path + "/" + c[1] + ".tmp").c_str(), F_OK), 0) << c[0];
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c[0] << " " << status;
    }
}

}  // namespace
