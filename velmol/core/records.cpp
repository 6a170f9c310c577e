/*
 * Creates, grows, converts and frees the molecule records, which come in two roles: one carries
 * calc_data, the other build. Both roles hold the same atom, bond and type arrays, and a single
 * pair of capacities, max_atoms and max_bonds, stands for all the arrays that the growth functions
 * extend. A new per-atom array therefore has to be added to the creation, to resize and
 * reserve_model alike, and to free_record. Atoms and bonds are added through model_add_atom and
 * model_add_bond, which grow a full record through grow_full. A conversion builds a record of the
 * other role, copies the shared part and only then destroys the source.
 */
#include "velmol/core/records.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/alloc.h"
#include "util/basis_functions.h"
#include "velmol/core/overlap_grid.h"
#include "velmol/core/record_growth.h"
#include "util/elements.h"

namespace velmol {

// The type is given in the numbering of the stream and has to pass through shell_type_of_stream
// first, since shell_size expects the converted type.
int shell_nfunc(int type)
{
    return shell_size(shell_type_of_stream(type));
}

// ------------------------------------------------------------ view grid

mo_grid *create_mo_grid(void)
{
    // The zeroed record matters beyond tidiness: basis_values and its two sizes start as null and
    // 0, so free_grid_basis_values has a defined state to work on before any basis values are
    // stored.
    mo_grid *g = static_cast<mo_grid *>(std::calloc(1, sizeof(mo_grid)));
    if (!g) return nullptr;
    // The value arrays are taken at the largest size at once, so a change of resolution up to
    // MAX_GRID_POINTS a side needs no new memory. The cast comes first so that the product is
    // formed in size_t and not in int.
    const size_t n = (size_t)MAX_GRID_POINTS * MAX_GRID_POINTS * MAX_GRID_POINTS;
    g->values = static_cast<double *>(std::calloc(n, sizeof(double)));
    g->mapped = static_cast<double *>(std::calloc(n, sizeof(double)));
    // Either allocation may be the one that failed; std::free accepts the null pointer of the
    // other, so one branch serves both cases.
    if (!g->values || !g->mapped) {
        std::free(g->values);
        std::free(g->mapped);
        std::free(g);
        return nullptr;
    }
    // Writes only the diagonal, which makes the axes the unit vectors x, y and z; the other
    // entries are already 0 from calloc.
    for (int i = 0; i < 3; i++) g->axes[i][i] = 1.0;
    for (int i = 0; i < 3; i++) {
        // A side of n points has n - 1 cells between them, hence 30 and 29. Code that changes one
        // of the two must change the other.
        g->points[i] = 30;
        g->cells[i] = 29;
    }
    // The range starts inverted, minimum above maximum, so that the first ordinary value compared
    // with it replaces both ends.
    g->mapped_min = 9999999.9;
    g->mapped_max = -9999999.9;
    g->last_request = -1;
    g->last_res = 30;
    return g;
}

// Drops the stored basis values but keeps the grid usable. The two sizes are passed to the
// deallocation and so may be zeroed only after it; with the pointer cleared as well,
// destroy_mo_grid can call this again on the same grid.
void free_grid_basis_values(mo_grid *g)
{
    if (!g) return;
    dealloc_2d_float_array(g->basis_values, g->basis_points, g->basis_nbf);
    g->basis_values = nullptr;
    g->basis_points = g->basis_nbf = 0;
}

void destroy_mo_grid(mo_grid *g)
{
    if (!g) return;
    free_grid_basis_values(g);
    std::free(g->values);
    std::free(g->mapped);
    std::free(g);
}

// ------------------------------------------------------------ defaults

void init_disp_opt(disp_opt *d, const option_switches &s)
{
    // Clears the whole record, the mo_grid pointer included, without freeing anything. A record
    // that already owns a grid must have it destroyed before this runs, or the grid can no longer
    // be reached.
    std::memset(d, 0, sizeof *d);
    d->draw_mode = s.mol_mode;
    d->surface_mode = 2;
    d->interpolation = 2;
    d->freq_half_width = 10.0f;
    d->nmr_half_width = 0.1f;
    // Selections start at -1 because the 0 left by the memset would be a valid index, that of the
    // first entry.
    d->vib_sel = -1;
    d->orb_sel = -1;
    d->orb_on_grid = -1;
    d->iso_level = 0.5;
    // The cutting plane faces the starting view (normal along z), in the
    // middle of its range as the orbital window's "Plane level:" starts, so
    // the Plane mode draws one before any control has set it.
    d->plane_normal[2] = 1.0f;
    d->plane_level = 0.5;
    // The same 30 that create_mo_grid puts in points and last_res, so a new grid and new display
    // options agree.
    d->grid_res = 30;
    for (int i = 0; i < 3; i++) d->grid_fraction[i] = 1.0f;
    d->freq_peaks = 1;
    d->freq_axis[0] = 0;
    d->freq_axis[1] = 3500;
    d->freq_axis[2] = 0;
    d->freq_axis[3] = 500;
    d->sphere_quality = 26;
    d->cylinder_quality = 13;
    d->rotation_quality = 13;
    d->eye_separation = 0.08f;
    d->fog_density = 0.01f;
    for (int i = 0; i < 3; i++) d->spin_speed[i] = 0.01f;
    d->vib_up = 1;
    d->nmr_sel = -1;
    d->surface_dirty = 1;
}

// Used for both roles. The fields not named here start at 0 from the memset.
void init_anim_opt(anim_opt *a)
{
    std::memset(a, 0, sizeof *a);
    a->persp_angle = 45;
    a->anim_speed = 10;
    a->spin_speed_free = 10;
    a->max_frames = 1000;
}

// Unlike init_disp_opt this can be run again on a record in use: the two arrays it owns are
// carried over the memset. Their pointers are read first, so they must be valid or null on entry,
// as calloc leaves them.
void init_build_disp_opt(build_disp_opt *d, const option_switches &s)
{
    double(*pp)[3] = d->plane_points;
    double(*pc)[3] = d->plane_corners;
    std::memset(d, 0, sizeof *d);
    d->plane_points = pp;
    d->plane_corners = pc;
    d->draw_mode = s.mol_mode;
    d->coords_shown = s.coordinates;
    d->h_hide = s.hydro_hide;
    d->labels_shown = s.labels;
    d->torsion_mode = s.auto_torsion;
    d->selection_mode = s.auto_selection;
    d->opt_display = 40;
    d->tor_option = 1;
    d->tor_step = 15.0;
    d->tor_cutoff = 10.0;
    d->sphere_quality = 26;
    d->cylinder_quality = 13;
    d->rotation_quality = 13;
    d->sym_threshold = 0.05f;
    d->opt_cycles = 500;
    d->opt_etol = 1e-6f;
    d->opt_gtol = 3e-4f;
    d->opt_vdwc = 10.0f;
    d->cur_element = -1;
    d->cur_hybrid = 2;
    // A display record without its point array is accepted and simply gets no starting points.
    if (d->plane_points)
        for (int i = 0; i < 3; i++) {
            d->plane_points[i][0] = -999999.9;
            d->plane_points[i][1] = d->plane_points[i][2] = 0;
        }
    for (int i = 0; i < 3; i++) d->plane_atoms[i] = -1;
    // These switches are narrowed to one byte, so they keep their value only within 0 to 255.
    d->angle_presets_on = (unsigned char)s.angle_presets;
    d->plane_shift_on = (unsigned char)s.plane_shift;
    d->zoom_anim_on = (unsigned char)s.zoom_anim;
    d->connect_anim_on = (unsigned char)s.connect_anim;
    d->chiral_anim_on = (unsigned char)s.chiral_anim;
}

// Clears only the bytes in front of vib; that member and those after it keep what they hold, which
// is zero because create_model takes the record from calloc. A pointer lying before vib is cleared
// without being freed, so this has to run before arrays are attached to the record.
static void init_calc_data(calc_data *c)
{
    std::memset(c, 0, offsetof(calc_data, vib));
    c->attach_atom = -1;
    c->opt_cur = -1;
    c->scan_cur = -1;
    c->path_cur = -1;
    for (int i = 0; i < 4; i++) c->scan_atoms[i] = -1;
    c->dipole[0] = c->dipole[1] = c->dipole[2] = 0;
    c->dipole[3] = 10000;
    c->long_axis[0] = 10000;
    c->traj_steps = -1;
    c->traj_cur = -1;
    c->homo_alpha = c->homo_beta = -1;
}

// Empties all three fusion slots. Bond and atom indices become -1, as 0 is a real index, while the
// two counts go to 0. Both the start of a build record and a later reset can use it, since it
// depends on no earlier contents.
void clear_fuse_bonds(build *b)
{
    for (int s = 0; s < 3; s++) {
        fusion_slot &f = b->fusion[s];
        f.fuse_bond = -1;
        for (int i = 0; i < 5; i++) f.term_a[i] = f.term_b[i] = -1;
        f.count_a = f.count_b = 0;
        f.branch_a = f.branch_b = -1;
    }
}

// The pending constraint is the slot just past the counted ones: with nr_constr at 2, slots 0 and
// 1 are set and slot 2 is cleared here. When the table is full there is no such slot, and the
// range test returns without writing past the end.
void reset_pending_constraint(build *b)
{
    if (b->nr_constr < 0 || b->nr_constr >= MAX_CONSTR) return;
    constraint &c = b->constraints[b->nr_constr];
    c.kind = 0;
    for (int i = 0; i < 4; i++) c.atoms[i] = -1;
    c.value = 0;
    c.comp_value = 1.0;
    c.group = 0;
}

// Expects a record fresh from calloc and writes mainly the fields whose empty state is not 0. On a
// used record the fields not named here would keep their old contents.
static void init_build(build *b)
{
    b->picked = -1;
    b->coord_atom = -1;
    for (int i = 0; i < 4; i++) b->selbox[i] = -1;
    b->moving = -1;
    b->insert_atom = -1;
    b->preset_bond = -1;
    b->bond_order_choice = -1;
    clear_fuse_bonds(b);
    for (int i = 0; i < 3; i++) b->chiral_bonds[i] = -1;
    tool_slots &t = b->tool_slots;
    t.len_bond = -1;
    t.angle_bonds[0] = t.angle_bonds[1] = -1;
    for (int i = 0; i < 3; i++) t.torsion_bonds[i] = t.rab_bonds[i] = -1;
    for (int i = 0; i < MAX_CONSTR; i++) {
        for (int j = 0; j < 4; j++) b->constraints[i].atoms[j] = -1;
        b->constraints[i].comp_value = 1.0;
    }
    b->constr_sel = -1;
    b->nr_constr = 0;
    b->orient_atom = -1;
}

// ------------------------------------------------------------ model

static void reset_picks(model *m)
{
    // The -1 stands for no pick, because 0 would name the first atom or bond.
    for (int i = 0; i < 4; i++) m->pick_atoms[i] = -1;
    for (int i = 0; i < 3; i++) m->pick_bonds[i] = -1;
    m->pick_nics = -1;
}

// Makes a record of the calculation role: calc_data is set and build stays null, which is how
// grow_full later tells the roles apart. The caller owns the result and gives it to destroy_model.
// On any failure a message goes to stderr, the part built so far is freed and null is returned.
model *create_model(void)
{
    model *m = static_cast<model *>(std::calloc(1, sizeof(model)));
    if (!m) {
        std::fprintf(stderr, "Memory allocation error: model\n");
        return nullptr;
    }
    m->calc_data = static_cast<calc_data *>(std::calloc(1, sizeof(calc_data)));
    m->anim_opt = static_cast<anim_opt *>(std::calloc(1, sizeof(anim_opt)));
    if (!m->calc_data || !m->anim_opt) {
        std::fprintf(stderr, "Memory allocation error: model\n");
        destroy_model(m);
        return nullptr;
    }
    calc_data *c = m->calc_data;
    // Has to come before the allocations below that hang arrays on calc_data, since its memset
    // would wipe pointers stored earlier.
    init_calc_data(c);
    init_anim_opt(m->anim_opt);
    m->max_atoms = MODEL_ATOM_STEP;
    m->max_bonds = MODEL_BOND_STEP;
    const char *fail = nullptr;
    // The chain stops at the first allocation that fails, and the pointers behind it stay null
    // from calloc. That lets destroy_model take down a record built at any stage.
    if (!(m->atom_coords = alloc_2d_double_block(m->max_atoms, 3)))
        fail = "Memory allocation error: atom_coords.\n";
    else if (!(m->bonds = alloc_2d_int_block(m->max_bonds, 3)))
        fail = "Memory allocation error: stick model.\n";
    else if (!(m->atom_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: atom types. \n";
    else if (!(m->sybyl_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: sybyl types.\n";
    else if (!(m->uff_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: uff types.\n";
    else if (!(c->nmr_shielding = static_cast<float *>(std::calloc(m->max_atoms, sizeof(float)))))
        fail = "Memory allocation error: nmr spectrum.\n";
    else if (!(c->shells = static_cast<basis_shell *>(std::calloc(MAX_SHELLS, sizeof(basis_shell)))))
        fail = "Memory allocation error: model\n";
    else if (!(c->disp_opt = static_cast<disp_opt *>(std::calloc(1, sizeof(disp_opt)))))
        fail = "Unable to allocate space for the display options\n";
    if (fail) {
        std::fputs(fail, stderr);
        destroy_model(m);
        return nullptr;
    }
    c->max_shells = MAX_SHELLS;
    // Starts from a default-constructed option_switches, not from switches set elsewhere. A caller
    // with other switches runs init_disp_opt again before a grid is attached.
    init_disp_opt(c->disp_opt, option_switches());
    for (int i = 0; i < 3; i++) {
        // An inverted box, minimum above maximum, marks that no atom has been measured yet;
        // model_bbox replaces it from atom 0.
        m->bbox_min[i] = 10000;
        m->bbox_max[i] = -10000;
    }
    reset_picks(m);
    return m;
}

// The counterpart of create_model for the builder role: build is set and calc_data stays null. The
// selection and hidden flags are sized by the same capacities as the atoms and bonds. sel_work is
// not allocated here, so code that uses it must provide for null.
bmodel *create_empty_bmodel(void)
{
    bmodel *m = static_cast<bmodel *>(std::calloc(1, sizeof(bmodel)));
    if (!m) {
        std::fprintf(stderr, "Memory allocation error: build model\n");
        return nullptr;
    }
    m->build = static_cast<build *>(std::calloc(1, sizeof(build)));
    m->anim_opt = static_cast<anim_opt *>(std::calloc(1, sizeof(anim_opt)));
    if (!m->build || !m->anim_opt) {
        std::fprintf(stderr, "Memory allocation error: build model\n");
        destroy_bmodel(m);
        return nullptr;
    }
    init_anim_opt(m->anim_opt);
    build *b = m->build;
    init_build(b);
    m->max_atoms = MODEL_ATOM_STEP;
    m->max_bonds = MODEL_BOND_STEP;
    const char *fail = nullptr;
    if (!(m->atom_coords = alloc_2d_double_block(m->max_atoms, 3)))
        fail = "Memory allocation error: atom_coords\n";
    else if (!(m->bonds = alloc_2d_int_block(m->max_bonds, 3)))
        fail = "Memory allocation error: stick model.\n";
    else if (!(m->atom_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: atom types.\n";
    else if (!(m->sybyl_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: sybyl types.\n";
    else if (!(m->uff_type = static_cast<int *>(std::calloc(m->max_atoms, sizeof(int)))))
        fail = "Memory allocation error: uff types.\n";
    else if (!(b->sel_full = static_cast<unsigned char *>(std::calloc(m->max_atoms, 1))))
        fail = "Memory allocation error: sel_full.\n";
    else if (!(b->hidden = static_cast<unsigned char *>(std::calloc(m->max_atoms, 1))))
        fail = "Memory allocation error: hidden.\n";
    else if (!(b->bond_sel_full = static_cast<unsigned char *>(std::calloc(m->max_bonds, 1))))
        fail = "Memory allocation error: bond_sel_full.\n";
    else if (!(b->display = static_cast<build_disp_opt *>(std::calloc(1, sizeof(build_disp_opt)))) ||
             !(b->display->plane_points = static_cast<double(*)[3]>(std::calloc(3, sizeof(double[3])))) ||
             !(b->display->plane_corners = static_cast<double(*)[3]>(std::calloc(4, sizeof(double[3])))))
        fail = "Unable to allocate space for the display options\n";
    if (fail) {
        std::fputs(fail, stderr);
        destroy_bmodel(m);
        return nullptr;
    }
    // Comes after plane_points and plane_corners are allocated, because it keeps both pointers and
    // fills the starting points only when their array exists.
    init_build_disp_opt(b->display, option_switches());
    for (int i = 0; i < 3; i++) {
        m->bbox_min[i] = 9;
        m->bbox_max[i] = -9;
    }
    reset_picks(m);
    return m;
}

// Grows by one fixed step of atoms and one of bonds. After a failure it goes on with the remaining
// arrays, so each one that fails gets its own message, and returns 0 with the capacities
// unchanged.
int resize_model(model *m)
{
    if (!m) {
        std::fprintf(stderr, "resize_model: NULL argument\n");
        return 0;
    }
    int na = m->max_atoms, nb = m->max_bonds;
    int ma = na + MODEL_ATOM_STEP, mb = nb + MODEL_BOND_STEP;
    bool ok = grow_shared_arrays(m, na, ma, nb, mb);
    calc_data *c = m->calc_data;
    if (c) {
        // The mode arrays exist only once ensure_normal_modes has made them. Only their middle
        // dimension, the atoms, grows; the number of modes stays MAX_VIB.
        if (c->normal_modes) {
            if (float ***n = grow_3d_float_block(c->normal_modes, MAX_VIB, na, ma, 3))
                c->normal_modes = n;
            else {
                std::fprintf(stderr, "Memory reallocation error: nm\n");
                ok = false;
            }
        }
        if (c->sqm_normal_modes) {
            if (float ***n = grow_3d_float_block(c->sqm_normal_modes, MAX_VIB, na, ma, 3))
                c->sqm_normal_modes = n;
            else {
                std::fprintf(stderr, "Memory reallocation error: sqm_nm\n");
                ok = false;
            }
        }
        if (float *n = static_cast<float *>(grow_1d_block(c->nmr_shielding, na, ma, sizeof(float))))
            c->nmr_shielding = n;
        else {
            std::fprintf(stderr, "Memory reallocation error: nmr\n");
            ok = false;
        }
    }
    // An array that did not grow keeps the old capacity; since the record
    // holds one capacity for all, it stays at the old value on failure.
    if (!ok) return 0;
    m->max_atoms = ma;
    m->max_bonds = mb;
    return 1;
}

// The same step as resize_model for a record with build. A grown array is stored back at once even
// if a later one fails, as its former address may no longer be valid.
int resize_bmodel(bmodel *m)
{
    if (!m) {
        std::fprintf(stderr, "resize_bmodel: NULL argument\n");
        return 0;
    }
    int na = m->max_atoms, nb = m->max_bonds;
    int ma = na + MODEL_ATOM_STEP, mb = nb + MODEL_BOND_STEP;
    bool ok = grow_shared_arrays(m, na, ma, nb, mb);
    if (build *b = m->build) {
        if (!grow_flags(b->sel_full, na, ma)) {
            std::fprintf(stderr, "Memory reallocation error: sel_full\n");
            ok = false;
        }
        if (!grow_flags(b->hidden, na, ma)) {
            std::fprintf(stderr, "Memory reallocation error: hidden\n");
            ok = false;
        }
        // This flag array runs over bonds and so takes the bond sizes nb and mb; its neighbours
        // run over atoms.
        if (!grow_flags(b->bond_sel_full, nb, mb)) {
            std::fprintf(stderr, "Memory reallocation error: bond_sel_full\n");
            ok = false;
        }
        // Optional array: null means it is not in use, and it is then left alone.
        if (b->sel_work && !grow_flags(b->sel_work, na, ma)) {
            std::fprintf(stderr, "Memory reallocation error: sel_full\n");
            ok = false;
        }
    }
    if (!ok) return 0;
    m->max_atoms = ma;
    m->max_bonds = mb;
    return 1;
}

// Copies the part both roles have, value by value, so the source can be destroyed afterwards. The
// target must already have room for the source's counts; nothing is grown here. Data in calc_data
// or build is not carried over.
static void copy_shared(model *dst, const model *src)
{
    dst->nr_atoms = src->nr_atoms;
    for (int i = 0; i < src->nr_atoms; i++) {
        dst->atom_type[i] = src->atom_type[i];
        dst->sybyl_type[i] = src->sybyl_type[i];
        dst->uff_type[i] = src->uff_type[i];
        for (int k = 0; k < 3; k++) dst->atom_coords[i][k] = src->atom_coords[i][k];
    }
    dst->nr_bonds = src->nr_bonds;
    for (int i = 0; i < src->nr_bonds; i++)
        for (int k = 0; k < 3; k++) dst->bonds[i][k] = src->bonds[i][k];
    for (int k = 0; k < 3; k++) {
        dst->bbox_min[k] = src->bbox_min[k];
        dst->bbox_max[k] = src->bbox_max[k];
    }
}

// Takes over m only on success. If the new record cannot be made or grown, *out becomes null and m
// stays intact with the caller; otherwise m is destroyed and its calc_data goes with it. A null m
// returns early and leaves *out untouched.
void model_to_bmodel(bmodel **out, model *m)
{
    if (!m) return;
    bmodel *b = create_empty_bmodel();
    // Compares capacities and not counts, so the new record has at least as many free slots as the
    // old one. Each pass adds one step to both sides until both are large enough.
    while (b && (b->max_atoms < m->max_atoms || b->max_bonds < m->max_bonds))
        if (!resize_bmodel(b)) {
            destroy_bmodel(b);
            b = nullptr;
        }
    if (!b) {
        if (out) *out = nullptr;
        return;
    }
    copy_shared(b, m);
    if (out) *out = b;
    destroy_model(m);
}

// The way back, with the same ownership: b is destroyed on success, along with its build data, and
// remains the caller's when null is returned.
model *bmodel_to_model(bmodel *b)
{
    if (!b) return nullptr;
    model *m = create_model();
    while (m && (m->max_atoms < b->max_atoms || m->max_bonds < b->max_bonds))
        if (!resize_model(m)) {
            destroy_model(m);
            m = nullptr;
        }
    if (!m) return nullptr;
    copy_shared(m, b);
    destroy_bmodel(b);
    return m;
}

// Frees the optimization, scan, path and trajectory arrays and clears their pointers, so that
// free_record can run it again later. Positions such as opt_cur and traj_cur are not reset here.
void free_calc_history(calc_data *c)
{
    if (!c) return;
    std::free(c->opt_energy);
    std::free(c->opt_rmsg);
    std::free(c->opt_rmsd);
    dealloc_3d_double_block(c->opt_geom);
    std::free(c->scan_energy);
    std::free(c->scan_value);
    dealloc_3d_double_block(c->scan_geom);
    std::free(c->path_energy);
    std::free(c->path_dos);
    dealloc_3d_double_block(c->path_geom);
    dealloc_2d_double_block(c->traj_geom);
    c->opt_energy = nullptr;
    c->opt_rmsg = c->opt_rmsd = nullptr;
    c->opt_geom = nullptr;
    c->scan_energy = c->scan_value = nullptr;
    c->scan_geom = nullptr;
    c->path_energy = c->path_dos = nullptr;
    c->path_geom = nullptr;
    c->traj_geom = nullptr;
}

// An index outside 0 to MO_SETS - 1 is ignored. The row count is cleared with the arrays, so no
// loop over mo_rows runs into freed coefficients.
void free_mo_set(calc_data *c, int k)
{
    if (!c || k < 0 || k >= MO_SETS) return;
    dealloc_2d_float_block(c->mo_coef[k]);
    std::free(c->mo_energy[k]);
    c->mo_coef[k] = nullptr;
    c->mo_energy[k] = nullptr;
    c->mo_rows[k] = 0;
}

// Makes room for at least n shells by doubling: a capacity of 100 asked for 250 goes to 200 and
// then 400. A capacity of 0 starts at MAX_SHELLS. If the growth fails, the pointer and max_shells
// are left as they were. Addresses of shells taken earlier must be fetched again after a success.
int reserve_shells(calc_data *c, int n)
{
    if (n <= c->max_shells) return 1;
    int cap = c->max_shells > 0 ? c->max_shells : MAX_SHELLS;
    while (cap < n) cap *= 2;
    basis_shell *s =
        static_cast<basis_shell *>(grow_1d_block(c->shells, c->max_shells, cap, sizeof(basis_shell)));
    if (!s) return 0;
    c->shells = s;
    c->max_shells = cap;
    return 1;
}

// Frees a record in either role with everything it owns.
static void free_record(model *m)
{
    // Goes by which parts are present, not by role, and so also handles a record whose creation
    // stopped halfway. Owned memory is released before the structure that points to it.
    if (!m) return;
    if (calc_data *c = m->calc_data) {
        // The grid hangs on disp_opt and must go first, while its pointer can still be read.
        if (c->disp_opt) destroy_mo_grid(c->disp_opt->mo_grid);
        std::free(c->disp_opt);
        std::free(c->nmr_shielding);
        for (int k = 0; k < MO_SETS; k++) free_mo_set(c, k);
        free_calc_history(c);
        dealloc_3d_float_block(c->normal_modes);
        dealloc_3d_float_block(c->sqm_normal_modes);
        dealloc_2d_double_block(c->nics);
        std::free(c->shells);
        std::free(c);
    }
    if (build *b = m->build) {
        // The overlap grid is a C++ object with vectors inside, so it needs delete to run its
        // destructor; the plain arrays around it come from the C allocation side and take free.
        delete b->overlaps;
        std::free(b->sel_full);
        std::free(b->sel_work);
        std::free(b->hidden);
        std::free(b->bond_sel_full);
        if (b->display) {
            std::free(b->display->plane_points);
            std::free(b->display->plane_corners);
            std::free(b->display);
        }
        std::free(b);
    }
    std::free(m->anim_opt);
    dealloc_2d_double_block(m->atom_coords);
    dealloc_2d_int_block(m->bonds);
    std::free(m->atom_type);
    std::free(m->sybyl_type);
    std::free(m->uff_type);
    std::free(m);
}

// Either destroy function copes with either role, since free_record looks only at what the record
// holds.
void destroy_model(model *m)
{
    free_record(m);
}

void destroy_bmodel(bmodel *m)
{
    free_record(m);
}

// ------------------------------------------------------------ growth helpers

// Grows a full record for more atoms (bonds 0) or bonds (1). A record that
// keeps growing doubles the full side (in whole growth steps, the two roles
// together), so adding n atoms one by one copies the arrays O(log n) times
// instead of n / 100 times. Short of memory for that, one step is tried.
static int grow_full(model *m, int bonds)
{
    // The side that is not full asks only for its present count, which normally needs no step of
    // its own; it still grows along with the other.
    int atoms_to = m->nr_atoms, bonds_to = m->nr_bonds;
    // reserve_model grows until the capacity exceeds the number asked for, so 2 * max - 1 gives
    // exactly the double: with steps of 100 and a capacity of 400, asking for 799 ends at 800. The
    // bound keeps the doubled value within int, as 2 * 0x3fffffff is 2147483646.
    if (!bonds && m->max_atoms <= 0x3fffffff) atoms_to = 2 * m->max_atoms - 1;
    if (bonds && m->max_bonds <= 0x3fffffff) bonds_to = 2 * m->max_bonds - 1;
    // A failed reserve_model leaves the capacities at their old values, so the single step below
    // starts from the right numbers.
    if (m->max_atoms >= MODEL_ATOM_STEP && reserve_model(m, atoms_to, bonds_to)) return 1;
    return m->build ? resize_bmodel(m) : resize_model(m);
}

// Returns the index of the new atom, or -1 with the count unchanged. The arrays may move during
// growth, so row pointers taken before the call must not be used after it.
int model_add_atom(model *m, int elem, double x, double y, double z)
{
    if (!m) return -1;
    // A successful add leaves a free slot behind, so this branch serves records that were filled
    // to the last slot in another way.
    if (m->nr_atoms >= m->max_atoms) {
        int ok = grow_full(m, 0);
        if (!ok) return -1;
    }
    int i = m->nr_atoms;
    m->atom_type[i] = elem;
    m->sybyl_type[i] = 32;
    m->uff_type[i] = 0;
    m->atom_coords[i][0] = x;
    m->atom_coords[i][1] = y;
    m->atom_coords[i][2] = z;
    m->nr_atoms++;
    // keep one free slot after every added atom
    if (m->nr_atoms >= m->max_atoms) {
        // With a capacity of 100, the atom in slot 99 brings the count to 100 and causes growth
        // here. If that fails the count goes back to 99 and the atom is not part of the model,
        // although its values were written.
        int ok = grow_full(m, 0);
        if (!ok) {
            m->nr_atoms--;
            return -1;
        }
    }
    return i;
}

// Works like model_add_atom, including the free slot kept at the end. Atom indices are stored as
// given, and a pair that already has a bond gets a second row, so callers check both beforehand.
int model_add_bond(model *m, int a, int b, int order)
{
    if (!m) return -1;
    if (m->nr_bonds >= m->max_bonds) {
        int ok = grow_full(m, 1);
        if (!ok) return -1;
    }
    int i = m->nr_bonds;
    m->bonds[i][0] = a;
    m->bonds[i][1] = b;
    m->bonds[i][2] = order;
    m->nr_bonds++;
    if (m->nr_bonds >= m->max_bonds) {
        int ok = grow_full(m, 1);
        if (!ok) {
            m->nr_bonds--;
            return -1;
        }
    }
    return i;
}

// Starts from atom 0 and not from the stored box, so an old or inverted box has no influence.
// Without atoms the box keeps its former contents.
void model_bbox(model *m)
{
    if (!m || m->nr_atoms <= 0) return;
    for (int k = 0; k < 3; k++) {
        m->bbox_min[k] = m->atom_coords[0][k];
        m->bbox_max[k] = m->atom_coords[0][k];
    }
    for (int i = 1; i < m->nr_atoms; i++)
        for (int k = 0; k < 3; k++) {
            if (m->atom_coords[i][k] < m->bbox_min[k]) m->bbox_min[k] = m->atom_coords[i][k];
            if (m->atom_coords[i][k] > m->bbox_max[k]) m->bbox_max[k] = m->atom_coords[i][k];
        }
}

// Replaces the stored box by a widened one for viewing; call model_bbox again when the tight box
// is needed. Repeated calls do not add up, because the box is first rebuilt from the atoms, or set
// to zero without any.
void model_view_box(model *m)
{
    if (!m) return;
    if (m->nr_atoms > 0) {
        model_bbox(m);
    } else {
        for (int k = 0; k < 3; k++) m->bbox_min[k] = m->bbox_max[k] = 0;
    }
    for (int k = 0; k < 3; k++) {
        double ext = m->bbox_max[k] - m->bbox_min[k];
        // The minimum of 6 gives flat or tiny molecules some depth. Atoms from 0 to 10 give a box
        // from -6 to 16; a flat side at 2 counts as 6 and becomes -1.6 to 5.6; an empty model gets
        // -3.6 to 3.6.
        if (ext < 6) ext = 6;
        m->bbox_min[k] -= 0.6 * ext;
        m->bbox_max[k] += 0.6 * ext;
    }
}

// Copies field by field because each record owns its plane_points and plane_corners. Assigning the
// whole structure would leave two records with the same arrays, and free_record would free them
// twice. A field added to the record is copied only when it gets a line here; plane_atoms and the
// animation switches keep the target's values.
void copy_build_disp_opt(build_disp_opt *d, const build_disp_opt *s)
{
    if (!d || !s) return;
    d->draw_mode = s->draw_mode;
    d->build_mode = s->build_mode;
    d->coords_shown = s->coords_shown;
    d->h_hide = s->h_hide;
    d->labels_shown = s->labels_shown;
    d->info_win_on = s->info_win_on;
    d->torsion_mode = s->torsion_mode;
    d->selection_mode = s->selection_mode;
    d->tor_option = s->tor_option;
    d->tor_step = s->tor_step;
    d->tor_cutoff = s->tor_cutoff;
    d->sphere_quality = s->sphere_quality;
    d->cylinder_quality = s->cylinder_quality;
    d->rotation_quality = s->rotation_quality;
    d->notebook_page = s->notebook_page;
    d->graphics_window = s->graphics_window;
    d->angle_window = s->angle_window;
    d->plane_shift_window = s->plane_shift_window;
    d->ffldsym_window = s->ffldsym_window;
    d->sym_threshold = s->sym_threshold;
    d->opt_cycles = s->opt_cycles;
    d->opt_print = s->opt_print;
    d->opt_hessian = s->opt_hessian;
    d->opt_etol = s->opt_etol;
    d->opt_gtol = s->opt_gtol;
    d->opt_vdwc = s->opt_vdwc;
    d->gl_ready = s->gl_ready;
    d->cur_element = s->cur_element;
    d->cur_sybyl = s->cur_sybyl;
    d->cur_uff = s->cur_uff;
    d->cur_hybrid = s->cur_hybrid;
}

int ensure_normal_modes(model *m, int sqm)
{
    if (!m || !m->calc_data) return 0;
    calc_data *c = m->calc_data;
    // Points at the member itself, so that the allocation below is stored in the record for
    // whichever set was chosen.
    float ****set = sqm ? &c->sqm_normal_modes : &c->normal_modes;
    // An existing set is kept with its contents. It was made for max_atoms and the growth
    // functions extend it, so it still fits.
    if (*set) return 1;
    *set = alloc_3d_float_block(MAX_VIB, m->max_atoms, 3);
    if (!*set) {
        std::fputs(sqm ? "Memory allocation error: SQM normal vibrational modes.\n"
                       : "Memory allocation error: normal vibrational modes.\n",
                   stderr);
        return 0;
    }
    return 1;
}

// Grows capacities to multiples of the growth steps in one step.
int reserve_model(model *m, int atoms, int bonds)
{
    // Afterwards the capacities exceed both numbers asked for, which leaves the free slot that the
    // add functions keep. Unlike the resize functions it stops at the first failure and prints
    // nothing itself.
    if (!m) return 0;
    int ma = m->max_atoms, mb = m->max_bonds;
    while (ma <= atoms) ma += MODEL_ATOM_STEP;
    while (mb <= bonds) mb += MODEL_BOND_STEP;
    // the two roles grow together by their fixed ratio, as resize does
    int steps_a = (ma - m->max_atoms) / MODEL_ATOM_STEP, steps_b = (mb - m->max_bonds) / MODEL_BOND_STEP;
    // The side that needs more steps decides for both: three steps for atoms and one for bonds
    // make three for each. Numbers already covered give 0 steps and return at once.
    int steps = steps_a > steps_b ? steps_a : steps_b;
    if (steps == 0) return 1;
    int na = m->max_atoms, nb = m->max_bonds;
    ma = na + steps * MODEL_ATOM_STEP;
    mb = nb + steps * MODEL_BOND_STEP;
    // Each grown array is stored before the next is tried. After a failure some arrays may be
    // larger than the capacities say, which does no harm to code that goes by max_atoms and
    // max_bonds.
    double **xyz = grow_2d_double_block(m->atom_coords, na, ma, 3);
    if (!xyz) return 0;
    m->atom_coords = xyz;
    int **bd = grow_2d_int_block(m->bonds, nb, mb, 3);
    if (!bd) return 0;
    m->bonds = bd;
    if (!grow_ints(m->atom_type, na, ma) || !grow_ints(m->sybyl_type, na, ma) ||
        !grow_ints(m->uff_type, na, ma))
        return 0;
    if (calc_data *c = m->calc_data) {
        if (float *n = static_cast<float *>(grow_1d_block(c->nmr_shielding, na, ma, sizeof(float))))
            c->nmr_shielding = n;
        else
            return 0;
        if (c->normal_modes) {
            float ***n = grow_3d_float_block(c->normal_modes, MAX_VIB, na, ma, 3);
            if (!n) return 0;
            c->normal_modes = n;
        }
        if (c->sqm_normal_modes) {
            float ***n = grow_3d_float_block(c->sqm_normal_modes, MAX_VIB, na, ma, 3);
            if (!n) return 0;
            c->sqm_normal_modes = n;
        }
    }
    if (build *b = m->build) {
        if (!grow_flags(b->sel_full, na, ma) || !grow_flags(b->hidden, na, ma) ||
            !grow_flags(b->bond_sel_full, nb, mb))
            return 0;
        if (b->sel_work && !grow_flags(b->sel_work, na, ma)) return 0;
    }
    // The capacities change last, once all the arrays have the new size; set earlier, a failure in
    // between would promise room that some array lacks.
    m->max_atoms = ma;
    m->max_bonds = mb;
    return 1;
}

}  // namespace velmol
