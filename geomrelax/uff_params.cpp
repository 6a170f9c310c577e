// UFF parameter table, pair matrices and the bend, torsion and inversion lists.
#include "geomrelax/geomrelax.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace geomrelax {

namespace {
// Values as single-precision literals: the force field holds every table
// value as the nearest float.
struct raw_row {
    const char *label;
    float r, theta0, x, D, zstar, chi, bo_class;
    // Selects the bend formula in bend_terms: 0 the general cosine form, 1 the linear one, 3 and 4
    // the periodic ones. uff_bend_params overrides it for a rest angle of 180 degrees.
    int code;
    // The sign chooses the torsion formula in uff_torsion_params: two positive centres give a
    // threefold term, two negative ones a twofold term, mixed signs a sixfold one. Zero means no
    // torsion about this atom.
    float torsion;
};

// label, r, theta0, x, D, Z*, chi, bond-order class, geometry code, torsion
constexpr raw_row k_raw[FF_NTYPES] = {
    {"H_", 0.354f, 180.0f, 2.886f, 0.044f, 0.712f, 4.528f, 1.0f, 0, 0.0f},
    {"H_b", 0.46f, 83.5f, 2.886f, 0.044f, 0.712f, 4.528f, 1.0f, 0, 0.0f},
    {"He4", 0.849f, 90.0f, 2.362f, 0.056f, 0.098f, 9.66f, 1.0f, 4, 0.0f},
    {"Li", 1.336f, 180.0f, 2.451f, 0.025f, 1.026f, 3.006f, 1.0f, 0, 0.0f},
    {"Be3", 1.074f, 109.47f, 2.745f, 0.085f, 1.565f, 4.877f, 1.0f, 0, 0.0f},
    {"B_3", 0.848f, 109.47f, 4.083f, 0.18f, 1.755f, 5.11f, 1.0f, 0, 0.0f},
    {"B_2", 0.838f, 120.0f, 4.083f, 0.18f, 1.755f, 5.11f, 2.0f, 3, -2.0f},
    {"C_3", 0.757f, 109.47f, 3.851f, 0.105f, 1.912f, 5.343f, 1.0f, 0, 2.119f},
    {"C_R", 0.729f, 120.0f, 3.851f, 0.105f, 1.912f, 5.343f, 1.5f, 3, -2.0f},
    {"C_2", 0.732f, 120.0f, 3.851f, 0.105f, 1.912f, 5.343f, 2.0f, 3, -2.0f},
    {"C_1", 0.706f, 180.0f, 3.851f, 0.105f, 1.912f, 5.343f, 3.0f, 1, 0.0f},
    {"N_3", 0.7f, 106.7f, 3.66f, 0.069f, 2.544f, 6.899f, 1.0f, 0, 0.45f},
    {"N_R", 0.699f, 120.0f, 3.66f, 0.069f, 2.544f, 6.899f, 1.5f, 3, -2.0f},
    {"N_2", 0.685f, 111.2f, 3.66f, 0.069f, 2.544f, 6.899f, 2.0f, 3, -2.0f},
    {"N_1", 0.656f, 180.0f, 3.66f, 0.069f, 2.544f, 6.899f, 3.0f, 1, 0.0f},
    {"O_3", 0.658f, 104.51f, 3.5f, 0.06f, 2.3f, 8.741f, 1.0f, 0, 0.018f},
    {"O_3_z", 0.528f, 146.0f, 3.5f, 0.06f, 2.3f, 8.741f, 1.0f, 0, 0.018f},
    {"O_R", 0.68f, 110.0f, 3.5f, 0.06f, 2.3f, 8.741f, 1.5f, 3, -2.0f},
    {"O_2", 0.634f, 120.0f, 3.5f, 0.06f, 2.3f, 8.741f, 2.0f, 3, -2.0f},
    {"O_1", 0.639f, 180.0f, 3.5f, 0.06f, 2.3f, 8.741f, 3.0f, 1, 0.0f},
    {"F_", 0.668f, 180.0f, 3.364f, 0.05f, 1.735f, 10.874f, 1.0f, 0, 0.0f},
    {"Ne4", 0.92f, 90.0f, 3.243f, 0.042f, 0.194f, 11.04f, 1.0f, 4, 0.0f},
    {"Na", 1.539f, 180.0f, 2.983f, 0.03f, 1.081f, 2.843f, 1.0f, 0, 0.0f},
    {"Mg3", 1.421f, 109.47f, 3.021f, 0.111f, 1.787f, 3.951f, 1.0f, 0, 0.0f},
    {"Al3", 1.244f, 109.47f, 4.499f, 0.505f, 1.792f, 4.06f, 1.0f, 0, 0.0f},
    {"Si3", 1.117f, 109.47f, 4.295f, 0.402f, 2.323f, 4.168f, 1.0f, 0, 1.225f},
    {"P_3+3", 1.101f, 93.8f, 4.147f, 0.305f, 2.863f, 5.463f, 1.0f, 0, 2.4f},
    {"P_3+5", 1.056f, 109.47f, 4.147f, 0.305f, 2.863f, 5.463f, 1.0f, 0, 2.4f},
    {"P_3+q", 1.056f, 109.47f, 4.147f, 0.305f, 2.863f, 5.463f, 1.0f, 0, 2.4f},
    {"S_3+2", 1.064f, 92.1f, 4.035f, 0.274f, 2.703f, 6.928f, 1.0f, 0, 0.484f},
    {"S_3+4", 1.049f, 103.2f, 4.035f, 0.274f, 2.703f, 6.928f, 1.0f, 0, 0.484f},
    {"S_3+6", 1.027f, 109.47f, 4.035f, 0.274f, 2.703f, 6.928f, 1.0f, 0, 0.484f},
    {"S_R", 1.077f, 92.2f, 4.035f, 0.274f, 2.703f, 6.928f, 1.5f, 3, -1.25f},
    {"S_2", 0.854f, 120.0f, 4.035f, 0.274f, 2.703f, 6.928f, 2.0f, 3, -1.25f},
    {"Cl", 1.044f, 180.0f, 3.947f, 0.227f, 2.348f, 8.564f, 1.0f, 0, 0.0f},
    {"Ar4", 1.032f, 90.0f, 3.868f, 0.185f, 0.3f, 9.465f, 1.0f, 4, 0.0f},
    {"K_", 1.953f, 180.0f, 3.812f, 0.035f, 1.165f, 2.421f, 1.0f, 0, 0.0f},
    {"Ca6", 1.761f, 90.0f, 3.399f, 0.238f, 2.141f, 3.231f, 1.0f, 4, 0.0f},
    {"Sc3", 1.513f, 109.47f, 3.295f, 0.019f, 2.592f, 3.395f, 1.0f, 0, 0.0f},
    {"Ti3", 1.412f, 109.47f, 3.175f, 0.017f, 2.659f, 3.47f, 1.0f, 0, 0.0f},
    {"Ti6", 1.412f, 90.0f, 3.175f, 0.017f, 2.659f, 3.47f, 1.0f, 4, 0.0f},
    {"V_3", 1.402f, 109.47f, 3.144f, 0.016f, 2.679f, 3.65f, 1.0f, 0, 0.0f},
    {"Cr6", 1.345f, 90.0f, 3.023f, 0.015f, 2.463f, 3.415f, 1.0f, 4, 0.0f},
    {"Mn6", 1.382f, 90.0f, 2.961f, 0.013f, 2.43f, 3.325f, 1.0f, 4, 0.0f},
    {"Fe3", 1.27f, 109.47f, 2.912f, 0.013f, 2.43f, 3.76f, 1.0f, 0, 0.0f},
    {"Fe6", 1.335f, 90.0f, 2.912f, 0.013f, 2.43f, 3.76f, 1.0f, 4, 0.0f},
    {"Co6", 1.241f, 90.0f, 2.872f, 0.014f, 2.43f, 4.105f, 1.0f, 4, 0.0f},
    {"Ni4", 1.164f, 90.0f, 2.834f, 0.015f, 2.43f, 4.465f, 1.0f, 4, 0.0f},
    {"Cu3", 1.302f, 109.47f, 3.495f, 0.005f, 1.756f, 3.729f, 1.0f, 0, 0.0f},
    {"Zn3", 1.193f, 109.47f, 2.763f, 0.124f, 1.308f, 5.106f, 1.0f, 0, 0.0f},
    {"Ga3", 1.26f, 109.47f, 4.383f, 0.415f, 1.821f, 3.641f, 1.0f, 0, 0.0f},
    {"Ge3", 1.197f, 109.47f, 4.28f, 0.379f, 2.789f, 4.051f, 1.0f, 0, 0.701f},
    {"As3", 1.211f, 92.1f, 4.23f, 0.309f, 2.864f, 5.188f, 1.0f, 0, 1.5f},
    {"Se3", 1.19f, 90.6f, 4.205f, 0.291f, 2.764f, 6.428f, 1.0f, 0, 0.335f},
    {"Br", 1.192f, 180.0f, 4.189f, 0.251f, 2.519f, 7.79f, 1.0f, 0, 0.0f},
    {"Kr4", 1.147f, 90.0f, 4.141f, 0.22f, 0.452f, 8.505f, 1.0f, 4, 0.0f},
    {"Rb", 2.26f, 180.0f, 4.114f, 0.04f, 1.592f, 2.331f, 1.0f, 0, 0.0f},
    {"Sr6", 2.052f, 90.0f, 3.641f, 0.235f, 2.449f, 3.024f, 1.0f, 4, 0.0f},
    {"Y_3", 1.698f, 109.47f, 3.345f, 0.072f, 3.257f, 3.83f, 1.0f, 0, 0.0f},
    {"Zr3", 1.564f, 109.47f, 3.124f, 0.069f, 3.667f, 3.4f, 1.0f, 0, 0.0f},
    {"Nb3", 1.473f, 109.47f, 3.165f, 0.059f, 3.618f, 3.55f, 1.0f, 0, 0.0f},
    {"Mo6", 1.467f, 90.0f, 3.052f, 0.056f, 3.4f, 3.465f, 1.0f, 4, 0.0f},
    {"Mo3", 1.484f, 109.47f, 3.052f, 0.056f, 3.4f, 3.465f, 1.0f, 0, 0.0f},
    {"Tc6", 1.322f, 90.0f, 2.998f, 0.048f, 3.4f, 3.29f, 1.0f, 4, 0.0f},
    {"Ru6", 1.478f, 90.0f, 2.963f, 0.056f, 3.4f, 3.575f, 1.0f, 4, 0.0f},
    {"Rh6", 1.332f, 90.0f, 2.929f, 0.053f, 3.508f, 3.975f, 1.0f, 4, 0.0f},
    {"Pd4", 1.338f, 90.0f, 2.899f, 0.048f, 3.21f, 4.32f, 1.0f, 4, 0.0f},
    {"Ag1", 1.386f, 180.0f, 3.148f, 0.036f, 1.956f, 4.436f, 3.0f, 1, 0.0f},
    {"Cd3", 1.403f, 109.47f, 2.848f, 0.228f, 1.65f, 5.034f, 1.0f, 0, 0.0f},
    {"In3", 1.459f, 109.47f, 4.463f, 0.599f, 2.07f, 3.506f, 1.0f, 0, 0.0f},
    {"Sn3", 1.398f, 109.47f, 4.392f, 0.567f, 2.961f, 3.987f, 1.0f, 0, 0.199f},
    {"Sb3", 1.407f, 91.6f, 4.42f, 0.449f, 2.704f, 4.899f, 1.0f, 0, 1.1f},
    {"Te3", 1.386f, 90.23f, 4.47f, 0.398f, 2.882f, 5.816f, 1.0f, 0, 0.3f},
    {"I_", 1.382f, 180.0f, 4.5f, 0.339f, 2.65f, 6.822f, 1.0f, 0, 0.0f},
    {"Xe4", 1.267f, 90.0f, 4.404f, 0.332f, 0.556f, 7.595f, 1.0f, 4, 0.0f},
    {"Cs", 2.57f, 180.0f, 4.517f, 0.045f, 1.573f, 2.183f, 1.0f, 0, 0.0f},
    {"Ba6", 2.277f, 90.0f, 3.703f, 0.364f, 2.727f, 2.814f, 1.0f, 4, 0.0f},
    {"La3", 1.943f, 109.47f, 3.522f, 0.017f, 3.3f, 2.8355f, 1.0f, 0, 0.0f},
    {"Ce6", 1.841f, 90.0f, 3.556f, 0.013f, 3.3f, 2.774f, 1.0f, 4, 0.0f},
    {"Pr6", 1.823f, 90.0f, 3.606f, 0.01f, 3.3f, 2.858f, 1.0f, 4, 0.0f},
    {"Nd6", 1.816f, 90.0f, 3.575f, 0.01f, 3.3f, 2.8685f, 1.0f, 4, 0.0f},
    {"Pm6", 1.801f, 90.0f, 3.547f, 0.009f, 3.3f, 2.881f, 1.0f, 4, 0.0f},
    {"Sm6", 1.78f, 90.0f, 3.52f, 0.008f, 3.3f, 2.9115f, 1.0f, 4, 0.0f},
    {"Eu6", 1.771f, 90.0f, 3.493f, 0.008f, 3.3f, 2.8785f, 1.0f, 4, 0.0f},
    {"Gd6", 1.735f, 90.0f, 3.368f, 0.009f, 3.3f, 3.1665f, 1.0f, 4, 0.0f},
    {"Tb6", 1.732f, 90.0f, 3.451f, 0.007f, 3.3f, 3.018f, 1.0f, 4, 0.0f},
    {"Dy6", 1.71f, 90.0f, 3.428f, 0.007f, 3.3f, 3.0555f, 1.0f, 4, 0.0f},
    {"Ho6", 1.696f, 90.0f, 3.409f, 0.007f, 3.416f, 3.127f, 1.0f, 4, 0.0f},
    {"Er6", 1.673f, 90.0f, 3.391f, 0.007f, 3.3f, 3.1865f, 1.0f, 4, 0.0f},
    {"Tm6", 1.66f, 90.0f, 3.374f, 0.006f, 3.3f, 3.2514f, 1.0f, 4, 0.0f},
    {"Yb6", 1.637f, 90.0f, 3.355f, 0.228f, 2.618f, 3.2889f, 1.0f, 4, 0.0f},
    {"Lu6", 1.671f, 90.0f, 3.64f, 0.041f, 3.271f, 2.9629f, 1.0f, 4, 0.0f},
    {"Hf3", 1.611f, 109.47f, 3.141f, 0.072f, 3.921f, 3.7f, 1.0f, 0, 0.0f},
    {"Ta3", 1.511f, 109.47f, 3.17f, 0.081f, 4.075f, 5.1f, 1.0f, 0, 0.0f},
    {"W_6", 1.392f, 90.0f, 3.069f, 0.067f, 3.7f, 4.63f, 1.0f, 4, 0.0f},
    {"W_3+4", 1.526f, 109.47f, 3.069f, 0.067f, 3.7f, 4.63f, 1.0f, 0, 0.0f},
    {"W_3+6", 1.38f, 109.47f, 3.069f, 0.067f, 3.7f, 4.63f, 1.0f, 0, 0.0f},
    {"Re6", 1.372f, 90.0f, 2.954f, 0.066f, 3.7f, 3.96f, 1.0f, 4, 0.0f},
    {"Re3", 1.314f, 109.47f, 2.954f, 0.066f, 3.7f, 3.96f, 1.0f, 0, 0.0f},
    {"Os6", 1.372f, 90.0f, 3.12f, 0.037f, 3.7f, 5.14f, 1.0f, 4, 0.0f},
    {"Ir6", 1.371f, 90.0f, 2.84f, 0.073f, 3.731f, 5.0f, 1.0f, 4, 0.0f},
    {"Pt4", 1.364f, 90.0f, 2.754f, 0.08f, 3.382f, 4.79f, 1.0f, 4, 0.0f},
    {"Au4", 1.262f, 90.0f, 3.293f, 0.039f, 2.625f, 4.894f, 1.0f, 4, 0.0f},
    {"Hg1", 1.34f, 180.0f, 2.705f, 0.385f, 1.75f, 6.27f, 3.0f, 1, 0.0f},
    {"Tl3", 1.518f, 120.0f, 4.347f, 0.68f, 2.068f, 3.2f, 1.0f, 0, 0.0f},
    {"Pb3", 1.459f, 109.47f, 4.297f, 0.663f, 2.846f, 3.9f, 1.0f, 0, 0.1f},
    {"Bi3", 1.512f, 90.0f, 4.37f, 0.518f, 2.47f, 4.69f, 1.0f, 0, 1.0f},
    {"Po3", 1.5f, 90.0f, 4.709f, 0.325f, 2.33f, 4.21f, 1.0f, 0, 0.3f},
    {"At", 1.545f, 180.0f, 4.75f, 0.284f, 2.24f, 4.75f, 1.0f, 0, 0.0f},
    {"Rn4", 1.42f, 90.0f, 4.765f, 0.248f, 0.583f, 5.37f, 1.0f, 4, 0.0f},
    {"Fr", 2.88f, 180.0f, 4.9f, 0.05f, 1.847f, 2.0f, 1.0f, 0, 0.0f},
    {"Ra6", 2.512f, 90.0f, 3.677f, 0.404f, 2.92f, 2.843f, 1.0f, 4, 0.0f},
    {"Ac6", 1.983f, 90.0f, 3.478f, 0.033f, 3.9f, 2.835f, 1.0f, 4, 0.0f},
    {"Th6", 1.721f, 90.0f, 3.396f, 0.026f, 4.202f, 3.175f, 1.0f, 4, 0.0f},
    {"Pa6", 1.711f, 90.0f, 3.424f, 0.022f, 3.9f, 2.985f, 1.0f, 4, 0.0f},
    {"U_6", 1.684f, 90.0f, 3.395f, 0.022f, 3.9f, 3.341f, 1.0f, 4, 0.0f},
    {"Np6", 1.666f, 90.0f, 3.424f, 0.019f, 3.9f, 3.549f, 1.0f, 4, 0.0f},
    {"Pu6", 1.657f, 90.0f, 3.424f, 0.016f, 3.9f, 3.243f, 1.0f, 4, 0.0f},
    {"Am6", 1.66f, 90.0f, 3.381f, 0.014f, 3.9f, 2.9895f, 1.0f, 4, 0.0f},
    {"Cm6", 1.801f, 90.0f, 3.326f, 0.013f, 3.9f, 2.8315f, 1.0f, 4, 0.0f},
    {"Bk6", 1.761f, 90.0f, 3.339f, 0.013f, 3.9f, 3.1935f, 1.0f, 4, 0.0f},
    {"Cf6", 1.75f, 90.0f, 3.313f, 0.013f, 3.9f, 3.197f, 1.0f, 4, 0.0f},
    {"Es6", 1.724f, 90.0f, 3.299f, 0.012f, 3.9f, 3.333f, 1.0f, 4, 0.0f},
    {"Fm6", 1.712f, 90.0f, 3.286f, 0.012f, 3.9f, 3.4f, 1.0f, 4, 0.0f},
    {"Md6", 1.689f, 90.0f, 3.274f, 0.011f, 3.9f, 3.47f, 1.0f, 4, 0.0f},
    {"No6", 1.679f, 90.0f, 3.248f, 0.011f, 3.9f, 3.475f, 1.0f, 4, 0.0f},
    {"Lr6", 1.698f, 90.0f, 3.236f, 0.011f, 3.9f, 3.5f, 1.0f, 4, 0.0f},
};

// Widening keeps the rounding of the float: 0.1f becomes 0.10000000149, not the double 0.1.
// Writing the table with double literals would shift the energies in their last printed digits.
constexpr double f32(float v)
{
    return (double)v;
}

// Built by the compiler: the table is read-only data, with nothing made when
// the program starts.
struct table_holder {
    // One row more than there are types; the last one answers for type numbers outside the table.
    uff_type_row rows[FF_NTYPES + 1];
    constexpr table_holder() : rows{}
    {
        for (int i = 0; i < FF_NTYPES; ++i) {
            const raw_row &s = k_raw[i];
            rows[i] = {s.label,      f32(s.r),   f32(s.theta0),   f32(s.x), f32(s.D),
                       f32(s.zstar), f32(s.chi), f32(s.bo_class), s.code,   f32(s.torsion)};
        }
        // With all parameters zero, an unknown type gets no van der Waals depth and no torsions.
        rows[FF_NTYPES] = {"", 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
};
const table_holder &table()
{
    // A constant-initialised static, so the reference stays valid for the whole run of the program
    // and nothing has to be built on the first call.
    static constexpr table_holder t{};
    return t;
}

// Neighbours of every atom in ascending order, from the dense matrix.
void neighbour_lists(int n, const int *conn, std::vector<std::vector<int>> &nb)
{
    // Replaces whatever the caller's vector held. Because i runs upwards below, every list comes
    // out sorted, and the merge in count_ff_terms_long relies on that order.
    nb.assign((size_t)n, {});
    for (int j = 0; j < n; ++j) {
        const int *col = conn + (size_t)j * n;
        for (int i = 0; i < n; ++i)
            if (i != j && col[i] != 0) nb[(size_t)j].push_back(i);
    }
}

// Element (i, j), counted from 0, of a matrix stored column by column. The bond codes are expected
// to be symmetric, since some loops read a column and others a row.
inline int C(const int *conn, int n, int i, int j)
{
    return conn[(size_t)j * n + i];
}
}  // namespace

// Type numbers start at 1, so type 1 is the first table row. Zero, negative and too large numbers
// get the blank row instead of reading outside the table.
const uff_type_row &uff_row(int type)
{
    const table_holder &t = table();
    if (type < 1 || type > FF_NTYPES) return t.rows[FF_NTYPES];
    return t.rows[type - 1];
}

// Turns the bond code of the connection matrix into a bond order. Code 1 and codes not listed
// count as single, whose logarithm is 0, so they bring no correction to the bond length or the
// torsion barrier.
double uff_bond_order(int code)
{
    switch (code) {
        case 2:
            return 2.0;
        case 3:
            return 3.0;
        case 4:
            return 1.41;
        case 5:
            return 1.5;
        case 6:
            return 2.5;
        default:
            return 1.0;
    }
}

// Counts terms from the connections alone, without looking at atom types. The result is an upper
// bound for the lists: torsions without a barrier, and centres whose type or neighbour count gives
// no inversion, are counted here but not stored later.
void count_ff_terms_long(int n, const int *conn, long &nb, long &nt, long &ni)
{
    std::vector<std::vector<int>> adj;
    neighbour_lists(n, conn, adj);
    long b = 0, t = 0, v = 0;
    for (int q = 0; q < n; ++q) {
        const std::vector<int> &aq = adj[(size_t)q];
        long d = (long)aq.size();
        // One bend for each pair of neighbours: four neighbours give 4 * 3 / 2 = 6.
        b += d * (d - 1) / 2;
        // Number of neighbour triples, which comes to 0 for fewer than three neighbours.
        v += d * (d - 1) * (d - 2) / 6;
        // Chains p-q-r-s over the bond q-r (q > r): every neighbour p of q
        // other than r with every neighbour s of r other than q and p, that
        // is (d(q) - 1)(d(r) - 1) less the common neighbours of q and r.
        for (int r : aq) {
            // Each bond appears in the lists of both its atoms; keeping q > r counts it once.
            if (r >= q) continue;
            const std::vector<int> &ar = adj[(size_t)r];
            long common = 0;
            size_t x = 0, y = 0;
            // Merge of two sorted lists. A common neighbour closes a three-membered ring, where p
            // and s would be the same atom, and that is no torsion.
            while (x < aq.size() && y < ar.size()) {
                if (aq[x] < ar[y])
                    ++x;
                else if (aq[x] > ar[y])
                    ++y;
                else {
                    ++common;
                    ++x;
                    ++y;
                }
            }
            // Ethane has four neighbours on each carbon: 3 * 3 - 0 = 9. A bond of cyclopropane has
            // one common neighbour: 3 * 3 - 1 = 8.
            t += (d - 1) * ((long)ar.size() - 1) - common;
        }
    }
    nb = b;
    nt = t;
    // Each triple counts three times, as each neighbour in turn is the one bent out of the plane.
    ni = 3 * v;
}

void count_ff_terms(int n, const int *conn, int &nb, int &nt, int &ni)
{
    long b = 0, t = 0, v = 0;
    count_ff_terms_long(n, conn, b, t, v);
    // Counts beyond the integer range cannot fit any work array: held at the
    // largest integer, so that the capacity test still fails.
    const long top = 2147483647L;
    // A count of 3000000000 becomes 2147483647 here; a plain conversion could turn it into a
    // negative number that passes as small.
    nb = (int)std::min(b, top);
    nt = (int)std::min(t, top);
    ni = (int)std::min(v, top);
}

// Fills both triangles of rpar and kpar with the same values. For a bond they hold rest length and
// force constant, for other pairs the distance and depth of the van der Waals minimum; pair_terms
// tells the two apart by the bond code. The diagonals stay zero.
void uff_pair_params(int n, const int *types, const int *conn, double *rpar, double *kpar)
{
    dzero(n * n, rpar);
    dzero(n * n, kpar);
    for (int i = 1; i < n; ++i) {
        const uff_type_row &a = uff_row(types[i]);
        for (int j = 0; j < i; ++j) {
            const uff_type_row &b = uff_row(types[j]);
            int code = C(conn, n, i, j);
            double r, k;
            if (code != 0) {
                // The bond order comes from the bond itself.
                double nb = uff_bond_order(code);
                double ri = a.r, rj = b.r;
                double en = std::sqrt(a.chi) - std::sqrt(b.chi);
                double den = a.chi * ri + b.chi * rj;
                // Sum of the radii, shortened by the bond order and by the difference in
                // electronegativity. For a single C_3-C_3 bond both corrections are 0, so r = 2 *
                // 0.757 = 1.514 and k = 664.12 * 1.912^2 / 1.514^3, about 699.6.
                r = ri + rj - 0.1332 * (ri + rj) * std::log(nb) -
                    (den != 0.0 ? ri * rj * en * en / den : 0.0);
                // Two unknown types give r = 0; the test keeps that from becoming a division by
                // zero.
                k = r > 0.0 ? 664.12 * a.zstar * b.zstar / (r * r * r) : 0.0;
            } else {
                // Geometric means of the two atoms' values, so a pair of equal types keeps the
                // table values.
                r = std::sqrt(a.x * b.x);
                k = std::sqrt(a.D * b.D);
            }
            rpar[(size_t)j * n + i] = rpar[(size_t)i * n + j] = r;
            kpar[(size_t)j * n + i] = kpar[(size_t)i * n + j] = k;
        }
    }
    // Pairs that share a neighbour (1-3 pairs) take no van der Waals term.
    std::vector<std::vector<int>> adj;
    neighbour_lists(n, conn, adj);
    // Every two neighbours of l are a 1-3 pair. This pass has to follow the loop above, which has
    // given those pairs a depth.
    for (int l = 0; l < n; ++l) {
        const std::vector<int> &nl = adj[(size_t)l];
        for (size_t x = 0; x < nl.size(); ++x)
            for (size_t y = 0; y < x; ++y) {
                int i = nl[x], j = nl[y];
                // In a three-membered ring the two neighbours are bonded to each other as well;
                // kpar then holds their bond force constant, which must stay.
                if (C(conn, n, i, j) != 0) continue;
                // Only the depth is cleared, as pair_terms and the parameter printout both skip a
                // pair by its zero k.
                kpar[(size_t)j * n + i] = kpar[(size_t)i * n + j] = 0.0;
            }
    }
}

// Appends one bend with J as the apex, atom numbers from 1. It does not check the room in the
// list, so the caller has to do that first. The force constant uses the rest lengths in rpar, not
// the present geometry, and so needs uff_pair_params to have run.
void uff_bend_params(int n, int I, int J, int K, int tI, int tJ, int tK, const double *rpar,
                     uff_bend_list &bl)
{
    (void)tJ;
    const uff_type_row &ai = uff_row(tI), &aj = uff_row(tJ), &ak = uff_row(tK);
    int p = bl.count++;
    bl.i[p] = I;
    bl.j[p] = J;
    bl.k[p] = K;
    double th0 = aj.theta0 * M_PI / 180.0;
    double c = std::cos(th0);
    double rij = rpar[(size_t)(J - 1) * n + (I - 1)];
    double rjk = rpar[(size_t)(K - 1) * n + (J - 1)];
    // Distance of the outer atoms at the rest geometry (law of cosines).
    double rik2 = rij * rij + rjk * rjk - 2.0 * rij * rjk * c;
    // Rounding may push the square slightly below zero when the outer atoms nearly coincide at
    // rest; the sqrt would then give NaN.
    double rik = std::sqrt(std::max(rik2, 0.0));
    double b3 = 0.0;
    // A zero rest distance, as between unknown types, leaves the constant at 0 instead of dividing
    // by zero.
    if (rik > 0.0)
        b3 = 664.12 * ai.zstar * ak.zstar / std::pow(rik, 5) * (3.0 * rij * rjk * (1.0 - c * c) - rik2 * c);
    bl.b3[p] = b3;
    // A linear apex takes the linear form whatever its code.
    int code = (aj.theta0 == 180.0) ? 1 : aj.code;
    // The stored code can differ from the table: H_ has code 0 but a rest angle of 180 degrees, so
    // it is stored as 1. The general form below would divide by the squared sine, which vanishes
    // there.
    bl.nb[p] = code;
    if (code == 0) {
        double s = std::sin(th0);
        // The three coefficients put the minimum, with energy zero, at the rest angle. For 90
        // degrees they are c2 = 0.25, c1 = 0 and c0 = 0.25, so the energy factor 0.25 + 0.25 cos(2
        // th) is 0 at 90.
        double c2 = 1.0 / (4.0 * s * s);
        bl.c2[p] = c2;
        bl.c1[p] = -4.0 * c2 * c;
        bl.c0[p] = c2 * (2.0 * c * c + 1.0);
    }
}

// Collects the bends as packed integers, sorts these and unpacks them into the list. The fixed
// order matters because it sets the order of the printed parameters and of the summation, and with
// it the last digits of the energy.
int uff_find_bends(ff_streams &io, int n, int nb, const int *types, const int *conn, const double *rpar,
                   uff_bend_list &bl)
{
    bl.count = 0;
    // Bends in the order of the triples i > j > k and, per triple, apex j,
    // then apex k, then apex i; found from each apex's neighbours.
    std::vector<std::vector<int>> adj;
    neighbour_lists(n, conn, adj);
    std::vector<std::uint64_t> keys;
    const std::uint64_t N = (std::uint64_t)n;
    for (int a = 0; a < n; ++a) {
        const std::vector<int> &na = adj[(size_t)a];
        for (size_t x = 0; x < na.size(); ++x)
            for (size_t y = 0; y < x; ++y) {
                int t[3] = {a, na[x], na[y]};
                // The sorted triple no longer shows which atom is the apex, so test records its
                // place: 1 for the middle atom, 2 for the lowest, 3 for the highest.
                std::sort(t, t + 3);
                int lo = t[0], mid = t[1], hi = t[2];
                int test = (a == mid) ? 1 : (a == lo) ? 2 : 3;
                // The atoms are digits in base N, the highest atom leading, and the apex code
                // fills the last two bits. With n = 5, atoms 3, 1, 0 and apex 1, the key is ((3 *
                // 5 + 1) * 5 + 0) * 4 + 1 = 321.
                keys.push_back((((std::uint64_t)hi * N + mid) * N + lo) * 4 + test);
            }
    }
    std::sort(keys.begin(), keys.end());
    for (std::uint64_t key : keys) {
        // Unpacking runs in reverse: 321 gives test 1 and r = 80, then lo = 0, mid = 1 and hi = 3.
        int test = (int)(key % 4);
        std::uint64_t r = key / 4;
        int lo = (int)(r % N);
        r /= N;
        int mid = (int)(r % N);
        int hi = (int)(r / N);
        int I, J, K;
        if (test == 1) {
            I = hi;
            J = mid;
            K = lo;
        } else if (test == 2) {
            I = hi;
            J = lo;
            K = mid;
        } else {
            I = mid;
            J = hi;
            K = lo;
        }
        // Tested before the append, so the list is never written past nb entries. The bends stored
        // so far remain in it.
        if (bl.count >= nb)
            return nerror(io, 1, "Force Field module", "More Bends in System than Dimensioned for", 0, 0);
        uff_bend_params(n, I + 1, J + 1, K + 1, types[I], types[J], types[K], rpar, bl);
    }
    return 0;
}

// Appends the torsion I-J-K-L, or nothing when either central atom has no barrier, so count may
// stay as it was. The barrier stored here is that of the whole central bond; uff_find_torsions
// divides it afterwards.
void uff_torsion_params(int n, int I, int J, int K, int L, int tI, int tJ, int tK, int tL, const int *conn,
                        uff_torsion_list &tl)
{
    (void)tI;
    (void)tL;
    double vj = uff_row(tJ).torsion, vk = uff_row(tK).torsion;
    if (vj == 0.0 || vk == 0.0) return;
    int p = tl.count++;
    tl.i[p] = I;
    tl.j[p] = J;
    tl.k[p] = K;
    tl.l[p] = L;
    if (vj > 0.0 && vk > 0.0) {
        // The factor 1 - cosd * cos(nt phi) runs from 0 to 2, hence the half: for C_3-C_3, b4 is
        // 1.0595 and the full barrier 2.119. cosd = -1 puts the minima at 60, 180 and 300 degrees,
        // the staggered positions.
        tl.b4[p] = 0.5 * std::sqrt(vj * vk);
        tl.cosd[p] = -1.0;
        tl.nt[p] = 3;
    } else if (vj < 0.0 && vk < 0.0) {
        // The product of two negative values is positive, so the root below is defined. For
        // C_R-C_R with bond code 5 the order is 1.5 and b4 = 2.5 * 2 * (1 + 4.18 * ln 1.5), about
        // 13.47. cosd = 1 with nt = 2 favours the planar positions 0 and 180 degrees.
        double nb = uff_bond_order(C(conn, n, J - 1, K - 1));
        tl.b4[p] = 2.5 * std::sqrt(vj * vk) * (1.0 + 4.18 * std::log(nb));
        tl.cosd[p] = 1.0;
        tl.nt[p] = 2;
    } else {
        // One centre of each sign: a weak sixfold term that does not depend on the table values,
        // with minima every 60 degrees from 0.
        tl.b4[p] = 0.5;
        tl.cosd[p] = 1.0;
        tl.nt[p] = 6;
    }
}

int uff_find_torsions(ff_streams &io, int n, int nt, const int *types, const int *conn, uff_torsion_list &tl)
{
    tl.count = 0;
    // Chains p-q-r-s are found from the bonds; they are stored in the order
    // of the sets of four atoms a < b < c < d (d slowest) and, within a set,
    // in the order of the twelve chain patterns below (letters: rank in set).
    static const char *const patterns[12] = {"bdca", "bcda", "cdba", "cdab", "dcba", "dcab",
                                             "cbda", "dbca", "dacb", "dabc", "cadb", "dbac"};
    std::vector<std::vector<int>> adj;
    neighbour_lists(n, conn, adj);
    struct chain {
        // Position of the chain in the final order: the sorted atoms as digits in base N, then the
        // pattern number.
        std::uint64_t key;
        int a[4];
    };
    std::vector<chain> chains;
    const std::uint64_t N = (std::uint64_t)n;
    for (int q = 0; q < n; ++q)
        for (int r : adj[(size_t)q]) {
            if (r >= q) continue;
            for (int p : adj[(size_t)q]) {
                if (p == r) continue;
                for (int s : adj[(size_t)r]) {
                    // s equal to p would be a three-membered ring and not a chain of four atoms.
                    if (s == q || s == p) continue;
                    int c4[4] = {p, q, r, s};
                    int srt[4] = {p, q, r, s};
                    std::sort(srt, srt + 4);
                    char fw[5], bw[5];
                    for (int x = 0; x < 4; ++x) {
                        // The rank in the sorted set becomes a letter. The chain 4-2-0-1 has the
                        // set 0, 1, 2, 4 and so reads "dcab" forwards and "bacd" backwards.
                        int rank = (int)(std::find(srt, srt + 4, c4[x]) - srt);
                        fw[x] = (char)('a' + rank);
                        bw[3 - x] = fw[x];
                    }
                    fw[4] = bw[4] = '\0';
                    int test = -1;
                    bool rev = false;
                    // A chain and its reverse are the same torsion. The twelve patterns and their
                    // reverses make up all 24 orders of four letters, so one of the two spellings
                    // is found and test does not stay at -1.
                    for (int t = 0; t < 12 && test < 0; ++t) {
                        if (std::strcmp(patterns[t], fw) == 0)
                            test = t;
                        else if (std::strcmp(patterns[t], bw) == 0) {
                            test = t;
                            rev = true;
                        }
                    }
                    chain ch;
                    // Sixteen values leave room for pattern numbers 0 to 11. The key fits 64 bits
                    // up to n = 32768; beyond that it could wrap and disturb the order.
                    ch.key = ((((std::uint64_t)srt[3] * N + srt[2]) * N + srt[1]) * N + srt[0]) * 16 +
                             (std::uint64_t)test;
                    // Stored in the direction of the pattern, so that the atom order in the list
                    // does not depend on which end the search came from.
                    for (int x = 0; x < 4; ++x) ch.a[x] = rev ? c4[3 - x] : c4[x];
                    chains.push_back(ch);
                }
            }
        }
    // Each chain is found once and has its own key, so the result does not depend on how the sort
    // treats equal elements.
    std::sort(chains.begin(), chains.end(), [](const chain &x, const chain &y) { return x.key < y.key; });
    for (const chain &ch : chains) {
        // Mirrors the early return of uff_torsion_params: a chain without a barrier takes no room,
        // so a full list is an error only when the next chain would be stored.
        if (tl.count >= nt && uff_row(types[ch.a[1]]).torsion != 0.0 &&
            uff_row(types[ch.a[2]]).torsion != 0.0)
            return nerror(io, 2, "Force Field module", "More Torsions in System than Dimensioned for", 0, 0);
        uff_torsion_params(n, ch.a[0] + 1, ch.a[1] + 1, ch.a[2] + 1, ch.a[3] + 1, types[ch.a[0]],
                           types[ch.a[1]], types[ch.a[2]], types[ch.a[3]], conn, tl);
    }
    // Share each barrier over the torsions of its central bond.
    std::vector<int> count((size_t)n * n, 0);
    // Only stored torsions are counted, under the central bond with its lower atom first, because
    // chains may run through the bond in either direction.
    for (int t = 0; t < tl.count; ++t) {
        int j = (int)tl.j[t] - 1, k = (int)tl.k[t] - 1;
        int a = std::min(j, k), b = std::max(j, k);
        ++count[(size_t)a * n + b];
    }
    for (int t = 0; t < tl.count; ++t) {
        int j = (int)tl.j[t] - 1, k = (int)tl.k[t] - 1;
        int a = std::min(j, k), b = std::max(j, k);
        // The count is at least 1, as this torsion itself was counted. In ethane nine torsions
        // share the bond, so each keeps 1.0595 / 9, about 0.118.
        tl.b4[t] /= count[(size_t)a * n + b];
    }
    return 0;
}

int uff_find_inversions(ff_streams &io, int n, int ni, const int *types, const int *conn,
                        uff_inversion_list &il)
{
    il.count = 0;
    for (int i = 0; i < n; ++i) {
        int t = types[i];
        double s0, s1, s2, b5;
        bool group15 = false;
        double w0 = 0.0;
        // Type numbers are table positions from 1: here C_R, C_2, N_3, N_R and N_2. Inserting a
        // row in the table would shift these numbers and those in the branches below.
        if (t == 9 || t == 10 || (t >= 12 && t <= 14)) {
            // These coefficients make the energy b5 * (1 - cos Y), which is lowest when the centre
            // is planar.
            s0 = 1.0;
            s1 = -1.0;
            s2 = 0.0;
            b5 = 2.0;
        } else if (t >= 27 && t <= 29) {
            group15 = true;
            w0 = 84.4339;
        } else if (t == 53) {
            group15 = true;
            w0 = 86.9735;
        } else if (t == 72) {
            group15 = true;
            w0 = 87.7047;
        } else if (t == 107) {
            group15 = true;
            w0 = 90.0;
        } else {
            continue;
        }
        int nbr[3];
        int cnt = 0;
        for (int j = 0; j < n; ++j) {
            if (j == i || C(conn, n, i, j) == 0) continue;
            // Only three neighbours are kept, but the count runs on, so that a centre with four is
            // recognised and left out.
            if (cnt < 3) nbr[cnt] = j;
            ++cnt;
        }
        if (cnt != 3) continue;
        if (group15) {
            // The natural pyramid of the centre is the minimum: E(w0) = 0,
            // dE/dY(w0) = 0 and a positive force constant.
            double w = w0 * M_PI / 180.0;
            s2 = 1.0;
            s1 = -4.0 * std::cos(w);
            s0 = -(s1 * std::cos(w) + s2 * std::cos(2.0 * w));
            // Scales the term so that the planar centre, Y = 0, costs 22 / 3 per inversion and 22
            // over the three. For w0 = 90 the sum s0 + s1 + s2 is 2, which gives b5 = 11 / 3.
            b5 = (22.0 / 3.0) / (s0 + s1 + s2);
        } else if (t == 9 || t == 10) {
            // A C_R or C_2 centre bonded to type 19, O_2, gets the stiffer constant, 50 over its
            // three inversions instead of 6.
            for (int x = 0; x < 3; ++x)
                if (types[nbr[x]] == 19) b5 = 50.0 / 3.0;
        }
        // A centre is stored with all three of its inversions or not at all.
        if (il.count + 3 > ni)
            return nerror(io, 3, "Force Field module",
                          "More Out-of-Plane Bends in System than Dimensioned for", 0, 0);
        // Cyclic orders: each neighbour is once the last one, L, whose bond is measured against
        // the plane of the centre and the other two.
        const int order[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
        for (int o = 0; o < 3; ++o) {
            int p = il.count++;
            il.i[p] = i + 1;
            il.j[p] = nbr[order[o][0]] + 1;
            il.k[p] = nbr[order[o][1]] + 1;
            il.l[p] = nbr[order[o][2]] + 1;
            il.s0[p] = s0;
            il.s1[p] = s1;
            il.s2[p] = s2;
            il.b5[p] = b5;
        }
    }
    return 0;
}

// Builds all parameters in the order the steps need: the bends read the rest lengths that
// uff_pair_params has just written. The first list that overflows ends the setup, and its nonzero
// code goes back to the caller.
int uff_setup(ff_streams &io, int n, int nb, int nt, int ni, int print, const double *coords,
              const int *types, const int *conn, double *rpar, double *kpar, uff_bend_list &bl,
              uff_torsion_list &tl, uff_inversion_list &il)
{
    (void)coords;
    uff_pair_params(n, types, conn, rpar, kpar);
    int stop = uff_find_bends(io, n, nb, types, conn, rpar, bl);
    if (!stop) stop = uff_find_torsions(io, n, nt, types, conn, tl);
    if (!stop) stop = uff_find_inversions(io, n, ni, types, conn, il);
    // At print levels up to 3 the work ends here, with stop equal to 0 if all lists fitted.
    if (stop || print <= 3) return stop;
    // Data lines: "1X", then I4 and F12.6 fields.
    std::string line;
    auto i4 = [&line](double v) {
        char f[32];
        ff_fmt_i(f, 4, (long)v);
        line += f;
    };
    auto f12 = [&line](double v) {
        char f[32];
        ff_fmt_f(f, 12, 6, v);
        line += f;
    };
    auto put = [&io, &line]() {
        ff_unit8(io, line.c_str());
        // Starts the next line with the leading blank, so put has to close every line before new
        // fields are added.
        line = " ";
    };
    line = " ";
    ff_record(io, " UFF Parameter Arrays are:");
    ff_record(io, " Distance Parameters");
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            double k = kpar[(size_t)j * n + i];
            // Leaves out the pairs that add no energy, among them the 1-3 pairs.
            if (k == 0.0) continue;
            i4(i + 1), i4(j + 1), f12(rpar[(size_t)j * n + i]), f12(k), put();
        }
    // An empty list prints no headings either; the torsions and inversions below follow the same
    // rule.
    if (bl.count > 0) {
        ff_record(io, " Angle Parameters");
        ff_record(io, "   I   J   K       C0          C1          C2          B3     NB");
        for (int p = 0; p < bl.count; ++p) {
            i4(bl.i[p]), i4(bl.j[p]), i4(bl.k[p]);
            f12(bl.c0[p]), f12(bl.c1[p]), f12(bl.c2[p]), f12(bl.b3[p]), i4(bl.nb[p]), put();
        }
    }
    if (tl.count > 0) {
        ff_record(io, " Torsion Parameters");
        ff_record(io, "   I   J   K   L     CosD        B4       NT");
        for (int p = 0; p < tl.count; ++p) {
            i4(tl.i[p]), i4(tl.j[p]), i4(tl.k[p]), i4(tl.l[p]);
            f12(tl.cosd[p]), f12(tl.b4[p]), i4(tl.nt[p]), put();
        }
    }
    if (il.count > 0) {
        ff_record(io, " Inversion/Out-of-Plane Bend Parameters");
        ff_record(io, "   I   J   K   L      S0          S1          S2          B5");
        for (int p = 0; p < il.count; ++p) {
            i4(il.i[p]), i4(il.j[p]), i4(il.k[p]), i4(il.l[p]);
            f12(il.s0[p]), f12(il.s1[p]), f12(il.s2[p]), f12(il.b5[p]), put();
        }
    }
    return 0;
}

}  // namespace geomrelax
