// Molecule records of velmol: the viewer `model` with its calculation data
// and display options, the builder `bmodel` with its editing state, the view
// record of a window, undo snapshots and the clipboard; the element tables
// and the bond order codes.
//
// One layout serves both roles: a viewer model owns a calc_data (and no
// build), a builder model owns a build (and no calc_data). Coordinates are
// bohr. Atoms are parallel arrays; bonds are rows of (atom, atom, order code)
// with atoms counted from 0.
//
// The field names are those of the record definitions, one name per field.
#ifndef VELMOL_CORE_RECORDS_H
#define VELMOL_CORE_RECORDS_H

#include <cstddef>

namespace velmol {

// ---------------------------------------------------------------- elements

// Element index: atomic number less one (0 H, 5 C, 108 Mt); then the four
// entries that are not atoms.
enum {
    ELEM_BD = 109,  // "bd" bond dummy
    ELEM_LP = 110,  // "lp" lone pair
    ELEM_OO = 111,  // "OO" open valence (also: unknown symbol)
    ELEM_XX = 112   // "XX" dummy atom
};

// The element tables of the configuration, one object for the process:
// every reader, typer and drawing consults them by these names. They are
// filled from the built-in values (reset_element_tables), the radii and
// colours then from the configuration's element lines.
extern const int config_num;  // 113
struct element_tables {
    char config_name[113][3];  // "H ", "He", ..., "bd", "lp", "OO", "XX"
    float config_radius[113];  // drawing radius (bohr as drawn)
    float config_RGB[113][3];  // colours 0..1
    float config_weight[113];  // atomic masses
    float bond_len[114];       // homonuclear bond length, bohr
    int sybyl_types[109][6];   // first column: default Sybyl 5.2 type
    int uff_types[128][6];     // first column: default UFF type
};
extern element_tables config_elements;

// Puts the built-in values back into the element tables (the configuration's
// element lines change radius and colour).
void reset_element_tables(void);

// Element index of a symbol: "OO" exactly gives 111; otherwise the text is cut
// in place at its first digit or punctuation character, padded to two
// characters, and looked up ignoring case; unknown gives 111.
// The buffer must be writable and hold at least 3 characters.
int get_atom_type_num(char *symbol);

// Bond order codes (third column of a bond row). Files hold code + 1.
enum {
    BOND_SINGLE = 0,
    BOND_DOUBLE = 1,
    BOND_TRIPLE = 2,
    BOND_AMIDE = 3,
    BOND_AROMATIC = 4,
    BOND_25 = 5,
    BOND_HYDROGEN = 6,
    BOND_UNKNOWN = 7,
    BOND_UNDETERMINED = -2
};

// Name of a bond order code as the info text shows it ("single" ...);
// "undetermined" for -2 and "unknown" for any other value.
const char *bond_order_name(int code);

// Unit conversions used by every reader and writer.
static const double BOHR_TO_ANG = 0.52917706;
static const double ANG_TO_BOHR = 1.88972666351;

// Capacities and fixed limits.
enum {
    MODEL_ATOM_STEP = 100,
    MODEL_BOND_STEP = 200,
    MAX_VIB = 500,          // vibrations per set
    MAX_SHELLS = 1500,      // basis shells of a molecule
    MAX_PRIM = 30,          // primitives per shell
    MAX_GRID_POINTS = 101,  // view grid points per axis
    MAX_CONSTR = 50         // constraint slots of a build record
};

// ---------------------------------------------------------------- viewer

struct vib_record {
    char label[8];
    float freq, ir, raman, vcd;
    float sqm_freq, sqm_ir, sqm_raman, sqm_vcd;
};

struct basis_prim {
    float exponent;
    float coef;
};

// type: 1 s, 2 p, 3 d (5), 4 d6 (6), 5 f (7), 6 f10 (10), 7 g (9), 8 g15 (15)
struct basis_shell {
    int type;
    int atom;
    int nprim;
    basis_prim prim[MAX_PRIM];
};

// Number of basis functions of a shell type of the results stream (0 for an
// unknown type). The stream's type codes and the suite's basis functions are
// those of util/basis_functions.h (shell_type_of_stream).
int shell_nfunc(int type);

struct mo_grid {
    double centre[3];
    double axes[3][3];
    double origin[3];
    double step[3];
    double *values;  // [101*101*101], point (i,j,k) at i + nx*(j + ny*k)
    double *mapped;  // same size and indexing
    double mapped_min, mapped_max;
    double shown_min, shown_max;
    float **basis_values;  // [points][nr_basis], null until built
    int basis_points;      // rows of basis_values (points it was built for)
    int basis_nbf;         // columns of basis_values
    int histogram[10];
    int top_bin;
    int cells[3];
    int points[3];
    int hit;
    double hit_point[3];
    double hit_value;
    double hit_edge1[3], hit_edge2[3];
    // What the values were last completed for (calcmos): surface (-1 none),
    // resolution, spin choice and orbital kind. Kept with the grid, so each
    // molecule's grid answers only for itself.
    int last_request, last_res, last_spin, last_kind;
};

mo_grid *create_mo_grid(void);  // values/mapped allocated, zeroed
void destroy_mo_grid(mo_grid *grid);
void free_grid_basis_values(mo_grid *grid);

// A pick ray of a view: its origin and unit direction (bohr).
struct pick_ray {
    double point[3];
    double dir[3];
};

struct disp_opt {
    int draw_mode;
    int surface_mode;
    int interpolation;
    int coords_shown;
    int h_hide;
    int labels_shown;
    int info_win_on, orb_win_on, freq_win_on;
    int sqm_modes;
    int nmr_win_on, traj_win_on, gopt_win_on, scan_win_on, path_win_on;
    int nics_on, dipole_on, long_axis_on;
    int history_kind;
    float freq_half_width;
    float distortion;
    float nmr_half_width;
    int vib_sel;
    int orb_sel;
    int orb_spin;
    int orb_kind;
    int orb_full_view;
    int orb_on_grid;
    int elepot_on;
    int legend_adjusted;
    int surface_or_plane;
    float plane_normal[3];
    double iso_level;
    double plane_level;
    int grid_res;
    float grid_fraction[3];
    float orb_drag[4];
    float orb_range[2];
    struct mo_grid *mo_grid;
    // The ray of the view's last click, by which a mapped surface records
    // its hit when it is drawn.
    pick_ray pick;
    float freq_drag[4];
    float freq_range[2];
    float int_range[2];
    unsigned char arrows_on;
    unsigned char vib_reverse;
    unsigned char freq_standard;
    unsigned char freq_peaks;
    float freq_axis[4];
    int sphere_quality;
    int cylinder_quality;
    int rotation_quality;
    int adaptive_labels;
    float eye_separation;
    float fog_density;
    float aspect;
    float vib_phase;
    unsigned char antialias;
    unsigned char stereo;
    unsigned char vib_anim;
    unsigned char spin_x, spin_y, spin_z, free_spin;
    float spin_speed[3];
    float spin_quat[4];
    unsigned char vib_up;
    int freq_graph;
    float nmr_drag[4];
    float nmr_range[2];
    float nmr_ref;
    int nmr_ref_kind;
    int nmr_sel;
    void *main_window, *orb_window, *freq_window, *nmr_window, *traj_window, *gopt_window, *scan_window,
        *path_window, *graphics_window;
    int gl_ready[8];
    // Kept in its place for the record's layout: the surfaces are walked at
    // every drawing, and the window's document announces DOC_SURFACES.
    unsigned char surface_dirty;
    unsigned char mark_attach;
};

// Orbital sets: 0 "$scfmo", 1 "$betamo", 2 "$scflo", 3 "$betalo", 4 "$betano".
enum { MO_SETS = 5 };

struct calc_data {
    int attach_atom;
    double initial_energy;
    double final_energy;
    // set by a "$final energy=" line: a stream without one has no final
    // energy to show, not one of 0
    int has_final_energy;
    int opt_steps;
    double *opt_energy;
    float *opt_rmsg;
    float *opt_rmsd;
    double ***opt_geom;  // [opt_steps][nr_atoms][3]
    int opt_geom_read;
    int opt_cur;
    int bond_mode;
    double *scan_energy;
    double *scan_value;
    double ***scan_geom;  // [scan_steps][nr_atoms][3]
    double scan_geom_read;
    int scan_steps;
    int scan_cur;
    int scan_atoms[4];
    double *path_energy;
    double *path_dos;
    double ***path_geom;  // [path_steps][nr_atoms][3]
    double path_geom_read;
    int path_steps;
    int path_cur;
    vib_record vib[MAX_VIB];
    int has_raman;
    int has_vcd;
    // [500][max_atoms][3] each; null until a normal-mode section is read
    // (ensure_normal_modes), so large molecules without vibrations do not
    // carry 12 kB per atom.
    float ***normal_modes;
    float ***sqm_normal_modes;
    int nr_vib;
    int nr_sqm_vib;
    float *nmr_shielding;  // [max_atoms]
    int nr_nmr;
    double **nics;  // [nr_nics][4]
    int nr_nics;
    double dipole[4];
    double long_axis[3];
    int traj_steps;
    int traj_cur;
    double **traj_geom;   // [nr_atoms][3]
    basis_shell *shells;  // [max_shells]
    int nr_shells;
    int max_shells;  // capacity of shells (1500)
    int nr_basis;
    int nr_mos;
    float **mo_coef[MO_SETS];   // [nr_basis][nr_basis], one row per orbital
    float *mo_energy[MO_SETS];  // [nr_basis]
    int homo_alpha;
    int homo_beta;
    struct disp_opt *disp_opt;
    // Rows allocated in opt_geom/scan_geom/path_geom/traj_geom (atoms at
    // allocation), so they are freed correctly whatever nr_atoms is later.
    int geom_atoms;
    int traj_atoms;
    int mo_rows[MO_SETS];  // rows allocated per orbital set
};

struct anim_opt {
    int persp_angle;
    int face_front;
    int anim_speed;
    int spin_speed_free;
    unsigned char recording;
    int max_frames;
    int frame_no;
    int frames_buffered;
    void *movie_window;
};

// ---------------------------------------------------------------- builder

// Constraint kinds: 0 fix, 1 stre, 2 bend, 3 tors, 4 outp, 5 linc, 6 linp.
enum { CONSTR_FIX = 0, CONSTR_STRE, CONSTR_BEND, CONSTR_TORS, CONSTR_OUTP, CONSTR_LINC, CONSTR_LINP };

struct constraint {
    int kind;
    int atoms[4];
    double value;       // target (Angstrom / degrees); fix: axis code 0..6
    double comp_value;  // composite factor (1.0 by default)
    int group;          // composite group 1..9, 0 none
};

struct fusion_slot {
    int fuse_bond;  // -1 none; -2 kept over a release
    int term_a[5];
    int count_a;
    int branch_a;
    int term_b[5];
    int count_b;
    int branch_b;
};

struct tool_slots {
    int len_bond;
    double len_dir[3];
    int angle_bonds[2];
    double angle_axis[3];
    int torsion_bonds[3];
    int rab_bonds[3];
};

struct build_disp_opt {
    int draw_mode;
    int opt_type;
    int center_mode;
    int build_mode;
    int coords_shown;
    int h_hide;
    int labels_shown;
    int overlap;
    int info_win_on;
    int torsion_mode;
    int selection_mode;
    int constr_win_on;
    int constr_all;
    int constr_groups;
    int opt_display;
    int tor_option;
    double tor_step;
    double tor_cutoff;
    int sphere_quality;
    int cylinder_quality;
    int rotation_quality;
    float aspect;
    int notebook_page;
    void *main_window;
    void *graphics_window;
    void *angle_window;
    void *plane_shift_window;
    void *ffldsym_window;
    void *output_window;
    void *constr_window;
    float sym_threshold;
    int opt_cycles;
    int opt_print;
    int opt_hessian;
    float opt_etol;
    float opt_gtol;
    float opt_vdwc;
    int gl_ready;
    int cur_element;
    int cur_sybyl, cur_uff;
    int cur_hybrid;
    double plane_depth;
    int plane_on;
    int plane_shown;
    double (*plane_points)[3];   // [3][3], owned; x -999999.9 unset
    double (*plane_corners)[3];  // [4][3], owned
    double plane_offset;
    int plane_atoms[3];
    unsigned char angle_presets_on, plane_shift_on, zoom_anim_on, connect_anim_on, chiral_anim_on;
    unsigned char free_spin;
    double view_axis[3];
    float spin_quat[4];
};

struct build {
    int picked;
    int coord_atom;
    unsigned char *sel_full;       // [max_atoms]
    unsigned char *sel_work;       // allocated by the automatic selection
    unsigned char *bond_sel_full;  // [max_bonds]
    unsigned char *hidden;         // [max_atoms]
    int hide_choice;
    double selbox[4];
    int moving;
    int insert_atom;
    int preset_bond;
    int bond_type_choice;
    int bond_order_choice;
    fusion_slot fusion[3];
    int chiral_bonds[3];
    struct tool_slots tool_slots;
    unsigned char modified;
    int tool;
    constraint constraints[MAX_CONSTR];
    int constr_sel;
    int nr_constr;
    build_disp_opt *display;
    // Fields the builder windows use besides the above.
    double orig_angle;
    int orient_atom;
    int rot_side;
    int move_mode;
    int select_mode;
    // Force fields whose types the read file did not give (1 Sybyl 5.2,
    // 2 UFF): its atoms carry their elements' default types, which an
    // optimisation must not take for the molecule's own.
    int types_unknown;
    // The atoms that lay closer than 0.3 bohr at the last overlap check
    // (overlap_grid.h), owned; made by the first check.
    class overlap_grid *overlaps;
    // The undo list of the window that edits this molecule (its
    // builder_edit's, undo.h), not owned; null while no window edits it.
    struct undo_list *undo;
};

// Resets the three fusion slots to empty.
void clear_fuse_bonds(build *b);
// Resets the constraint slot at index nr_constr (atoms -1, comp_value 1.0).
void reset_pending_constraint(build *b);

// ---------------------------------------------------------------- molecule

struct model {
    int nr_atoms;
    int max_atoms;
    int *atom_type;
    int *sybyl_type;
    int *uff_type;
    int ffld;
    double **atom_coords;  // [max_atoms][3]
    int nr_bonds;
    int **bonds;  // [max_bonds][3]
    int max_bonds;
    double bbox_min[3];
    double bbox_max[3];
    int pick_atoms[4];
    int pick_bonds[3];
    int pick_nics;
    struct calc_data *calc_data;
    struct build *build;
    struct anim_opt *anim_opt;
};
typedef model bmodel;

// The display and option switches of velmol.conf's $options: the drawing
// mode, labels, coordinates and hidden hydrogens a molecule starts with, and
// the builder's automatic selection and torsion, animations, angle presets
// and plane shift. The configuration holds the ones read from the file; each
// window keeps its own copy (its view record's), which its menus change and
// its Save Settings writes back, so that one window's toggles never become
// another's. The initial values are those of a file that gives none.
struct option_switches {
    int mol_mode = 5;
    int labels = 0, coordinates = 0, hydro_hide = 0;
    int auto_selection = 1, auto_torsion = 1;
    int chiral_anim = 1, connect_anim = 1, zoom_anim = 1;
    int angle_presets = 1, plane_shift = 1;
};

struct model_data {
    struct model *model;
    float press_x, press_y;
    long release_time[2];  // seconds, microseconds
    int press_ix, press_iy;
    int release_ix, release_iy;
    float quat[4];
    float distance;
    char file_name[256];
    float look_at[3];
    // the window's switches (started from the configuration's)
    option_switches switches;
};

struct undo_node {
    unsigned action;
    int nr_atoms;
    double **atom_coords;
    int *atom_type, *sybyl_type, *uff_type;
    int nr_bonds;
    int **bonds;
    undo_node *next;
    undo_node *prev;
};

struct clipb {
    int nr_atoms;
    int max_atoms;
    int *atom_type, *sybyl_type, *uff_type;
    double **atom_coords;
    int nr_bonds;
    int max_bonds;
    int **bonds;
    unsigned char *sel_full;
    unsigned char *bond_sel_full;
};

// ---------------------------------------------------------------- operations

// New records' display options start from the switches of a file that gives
// none (option_switches' own values); a window that keeps the record gives
// it the window's.
model *create_model(void);
bmodel *create_empty_bmodel(void);
int resize_model(model *m);
int resize_bmodel(bmodel *m);
void model_to_bmodel(bmodel **out, model *m);
model *bmodel_to_model(bmodel *b);
void destroy_model(model *m);
void destroy_bmodel(bmodel *b);

// Sets display options to their creation defaults (mo_grid left null), the
// switched ones (drawing mode; for the builder also labels, coordinates,
// hidden hydrogens, automatic selection and torsion, animations, presets
// and plane shift) from s.
void init_disp_opt(disp_opt *d, const option_switches &s);
void init_anim_opt(anim_opt *a);
void init_build_disp_opt(build_disp_opt *d, const option_switches &s);

// Frees all per-step history arrays (optimisation, scan, path) and the
// trajectory geometry of a calc_data, leaving the pointers null.
void free_calc_history(calc_data *c);
// Frees orbital set k (0..4) of a calc_data.
void free_mo_set(calc_data *c, int k);

// Makes sure the calc_data can hold n shells (grows the table).
int reserve_shells(calc_data *c, int n);

undo_node *create_undo_node(bmodel *b, unsigned action);
void destroy_undo_node(undo_node *n);
void destroy_undo_list(undo_node *n);

clipb *create_clipboard(void);
int resize_clipb(clipb *c);
void destroy_clipb(clipb *c);

void copy_build_disp_opt(build_disp_opt *dst, const build_disp_opt *src);

// Adds an atom / bond row, growing the record first when it is full.
// Return the new index, or -1 when the record could not grow.
int model_add_atom(model *m, int elem, double x, double y, double z);
int model_add_bond(model *m, int a, int b, int order);

// Allocates a normal-mode set (sqm 0 ordinary, 1 second set) for the
// model's capacity when it has none. 1 on success.
int ensure_normal_modes(model *m, int sqm);

// Grows the record (either role) in one step so that at least one slot is
// free after `atoms` atoms and `bonds` bonds; capacities stay multiples of
// the growth steps and grow together as resize does. 1 on success (a
// failure may leave some arrays grown, the capacities unchanged).
int reserve_model(model *m, int atoms, int bonds);

// Recomputes bbox_min/bbox_max over the atoms (no padding).
void model_bbox(model *m);

// The box a read molecule is shown in: the atoms' box widened on both sides
// by 0.6 times its extent, an extent counting as at least 6 bohr.
void model_view_box(model *m);

}  // namespace velmol

#endif
