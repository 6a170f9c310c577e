// The viewer and the grid calculator evaluate the orbitals of one job with
// the same basis functions: the water reference job read as velpoint reads
// it (engine job files) and as the viewer reads it (the results stream of
// the same job, written by logsift), orbital by orbital, point by point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "velmol/core/grid_values.h"
#include "velmol/core/records.h"
#include "velmol/core/results_reader.h"
#include "velpoint/gto.h"
#include "velpoint/gtoprod.h"
#include "velpoint/moldata.h"
#include "velpoint/pot_kernels.h"

using namespace velmol;
using namespace velpoint;

namespace {

// Value of orbital n at p through velpoint's orbital builder routines.
double velpoint_orbital(const moldata *mol, int n, const double p[3])
{
    double table[11][28];
    double maxima[11];
    double work[8];
    double v = 0;
    for (int a = 0; a < mol->natoms; ++a) {
        const atomdata &at = mol->atoms[a];
        double X[8], Y[8], Z[8];
        powx(X, 7, p[0] - at.x);
        powx(Y, 7, p[1] - at.y);
        powx(Z, 7, p[2] - at.z);
        for (int k = 0; k < 11; ++k) maxima[k] = 0;
        for (int s = 0; s < mol->nshell; ++s) {
            const shell &sh = mol->shells[s];
            if (sh.center != &at) continue;
            comp_radial(work, &sh, X[2] + Y[2] + Z[2]);
            comp_cterm(table, maxima, X, Y, Z, sh.type);
            v += sum_gto(table, work, mol->mos->coef[n], sh.type, sh.ngc, sh.nfirst);
        }
    }
    return v;
}

}  // namespace

TEST(ViewerValues, WaterOrbitalsEqualVelpoints)
{
    const std::string data = VEL_TESTDATA_DIR;
    // The two jobs share their basis and orbital files; the stream is the
    // viewer's form of them.
    moldata *mol = load_moldata((data + "/reference/water/water").c_str());
    ASSERT_NE(mol, nullptr);
    ASSERT_NE(mol->mos, nullptr);
    model *m = get_input((data + "/jobs/water/water.vlm").c_str(), {}).release();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nr_atoms, mol->natoms);
    ASSERT_EQ(m->calc_data->nr_basis, mol->nbasis);
    // The stream rounds its coordinates; put the atoms where the engine had them.
    for (int a = 0; a < m->nr_atoms; ++a) {
        EXPECT_NEAR(m->atom_coords[a][0], mol->atoms[a].x, 2e-6);
        m->atom_coords[a][0] = mol->atoms[a].x;
        m->atom_coords[a][1] = mol->atoms[a].y;
        m->atom_coords[a][2] = mol->atoms[a].z;
    }
    int norb = std::min(mol->mos->nmo, m->calc_data->nr_mos);
    ASSERT_GE(norb, 8);
    for (int n = 0; n < norb; ++n) {
        SCOPED_TRACE(n);
        std::vector<double> vp, vc;
        double scale = 0;
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j)
                for (int k = 0; k < 7; ++k) {
                    double p[3] = {-2.9 + 0.93 * i, -3.1 + 1.01 * j, -2.7 + 0.87 * k};
                    int ok = 0;
                    vc.push_back(surface_value_at(m, p, n, 0, 0, &ok));
                    ASSERT_EQ(ok, 1);
                    vp.push_back(velpoint_orbital(mol, n, p));
                    scale = std::max(scale, std::fabs(vp.back()));
                }
        ASSERT_GT(scale, 1e-3);
        // The viewer keeps its coefficients and exponents in single precision.
        int bad = 0;
        double worst = 0;
        for (size_t q = 0; q < vp.size(); ++q) {
            double d = std::fabs(vc[q] - vp[q]);
            worst = std::max(worst, d / scale);
            if (d > 2e-6 * scale + 1e-6 * std::fabs(vp[q])) ++bad;
        }
        EXPECT_EQ(bad, 0) << "worst |difference| / largest value " << worst;
    }
    destroy_model(m);
    free_moldata(mol);
}

// The potential kernels keep their own power tables (the generated kernels
// index them); they list the same components in the same order.
TEST(ViewerValues, KernelPowerTablesFollowTheCartesianOrder)
{
    for (int type = 1; type <= SHELL_MAX_TYPE; ++type) {
        SCOPED_TRACE(type);
        int first = shell_first_cart[type];
        for (int c = 0; c < shell_ncart(type); ++c) {
            int p[3];
            if (type == 3) {
                p[0] = p[1] = p[2] = 0;
                if (c > 0) cart_powers(1, c - 1, &p[0], &p[1], &p[2]);
            } else {
                cart_powers(shell_l(type), c, &p[0], &p[1], &p[2]);
            }
            EXPECT_EQ(cart_power_x[first + c], p[0]) << c;
            EXPECT_EQ(cart_power_y[first + c], p[1]) << c;
            EXPECT_EQ(cart_power_z[first + c], p[2]) << c;
        }
    }
}
