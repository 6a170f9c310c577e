#!/usr/bin/env python3
"""Writes the builder's building blocks, their icons, the splash picture and
the window icon.

    python3 tools/data/make_blocks.py [OUT]

OUT (default velmol/data) receives
  blocks/Sybyl5.2/<Sy>-<NN>.vlm, blocks/Universal/<Sy>-<NN>.vlm
      one element with open valences ("OO") in the geometry of hybrid NN,
  blocks/custom/<NN>-<Name>.vlm with <NN>-<Name>.xpm, <NN>-<Name>_dis.xpm
      the 22 hybrid templates (atom 0 is where the element goes), their
      32x32 button icons and default.xpm,
  blocks/splash.xpm   the builder's splash picture,
  vel.ico             the window icon.
Only the standard library is used, so the check of committed generated files
can run it anywhere; the output is the same on every run.
"""
import math
import os
import struct
import sys

BOHR_TO_ANG = 0.52917706
ANG_TO_BOHR = 1.88972666351
# The builder gives a bond to an open valence bond_len["OO"] (0.525) times
# the Angstrom-to-bohr factor, in bohr; the files hold Angstrom.
OO_BOHR = 0.525 * ANG_TO_BOHR
OO_ANG = OO_BOHR * BOHR_TO_ANG

SINGLE, DOUBLE, TRIPLE, AROMATIC = 0, 1, 2, 4

SYMBOLS = ("H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni "
           "Cu Zn Ga Ge As Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe "
           "Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg "
           "Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No Lr").split()

# UFF type names of the molecule core, by type number.
UFF_NAMES = (
    "H_ H_b He4 Li Be3 B_3 B_2 C_3 C_R C_2 C_1 N_3 N_R N_2 N_1 O_3 O_3_z O_R O_2 O_1 F_ "
    "Ne4 Na Mg3 Al3 Si3 P_3+3 P_3+5 P_3+q S_3+2 S_3+4 S_3+6 S_R S_2 Cl Ar4 K_ Ca6 Sc3 "
    "Ti3 Ti6 V_3 Cr6 Mn6 Fe3 Fe6 Co6 Ni4 Cu3 Zn3 Ga3 Ge3 As3 Se3 Br Kr4 Rb Sr6 Y_3 Zr3 "
    "Nb3 Mo6 Mo3 Tc6 Ru6 Rh6 Pd4 Ag1 Cd3 In3 Sn3 Sb3 Te3 I_ Xe4 Cs Ba6 La3 Ce6 Pr6 Nd6 "
    "Pm6 Sm6 Eu6 Gd6 Tb6 Dy6 Ho6 Er6 Tm6 Yb6 Lu6 Hf3 Ta3 W_6 W_3+4 W_3+6 Re6 Re3 Os6 "
    "Ir6 Pt4 Au4 Hg1 Tl3 Pb3 Bi3 Po3 At Rn4 Fr Ra6 Ac6 Th6 Pa6 U_6 Np6 Pu6 Am6 Cm6 Bk6 "
    "Cf6 Es6 Fm6 Md6 No6 Lr6").split()


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


S3 = 1.0 / math.sqrt(3.0)
TET = [(S3, S3, S3), (S3, -S3, -S3), (-S3, S3, -S3), (-S3, -S3, S3)]
TRI = [(0.0, 1.0, 0.0), (-math.sqrt(3) / 2, -0.5, 0.0), (math.sqrt(3) / 2, -0.5, 0.0)]
X, MX, Y, MY, Z, MZ = (1.0, 0, 0), (-1.0, 0, 0), (0, 1.0, 0), (0, -1.0, 0), (0, 0, 1.0), (0, 0, -1.0)

# Hybrid number -> (name, [(direction, order code of the valence)]). The
# first valence is single wherever the geometry has one: a block attaches
# by its first open valence.
HYBRIDS = [
    ("Atom", []),
    ("Triple", [(X, TRIPLE)]),
    ("LinearTriple", [(X, SINGLE), (MX, TRIPLE)]),
    ("LinearDouble", [(X, DOUBLE), (MX, DOUBLE)]),
    ("Linear", [(X, SINGLE), (MX, SINGLE)]),
    ("Double", [(X, DOUBLE)]),
    ("BentDouble", [(TRI[0], SINGLE), (TRI[1], DOUBLE)]),
    ("BentAromatic", [(TRI[0], AROMATIC), (TRI[1], AROMATIC)]),
    ("TrigonalDouble", [(TRI[0], SINGLE), (TRI[1], SINGLE), (TRI[2], DOUBLE)]),
    ("TrigonalAromatic", [(TRI[0], SINGLE), (TRI[1], AROMATIC), (TRI[2], AROMATIC)]),
    ("Trigonal", [(TRI[0], SINGLE), (TRI[1], SINGLE), (TRI[2], SINGLE)]),
    ("TShaped", [(X, SINGLE), (MX, SINGLE), (Y, SINGLE)]),
    ("Single", [(X, SINGLE)]),
    ("Bent", [(TET[0], SINGLE), (TET[1], SINGLE)]),
    ("PyramidalDouble", [(TET[0], SINGLE), (TET[1], SINGLE), (TET[2], DOUBLE)]),
    ("Pyramidal", [(TET[0], SINGLE), (TET[1], SINGLE), (TET[2], SINGLE)]),
    ("TetrahedralDouble", [(TET[0], SINGLE), (TET[1], SINGLE), (TET[2], SINGLE),
                           (TET[3], DOUBLE)]),
    ("Tetrahedral", [(d, SINGLE) for d in TET]),
    ("TrigonalBipyramidal", [(Z, SINGLE), (MZ, SINGLE)] + [(d, SINGLE) for d in TRI]),
    ("SquarePlanar", [(X, SINGLE), (Y, SINGLE), (MX, SINGLE), (MY, SINGLE)]),
    ("SquarePyramidal", [(X, SINGLE), (Y, SINGLE), (MX, SINGLE), (MY, SINGLE), (Z, SINGLE)]),
    ("Octahedral", [(X, SINGLE), (Y, SINGLE), (MX, SINGLE), (MY, SINGLE), (Z, SINGLE),
                    (MZ, SINGLE)]),
]
assert len(HYBRIDS) == 22
assert HYBRIDS[17][0] == "Tetrahedral" and HYBRIDS[15][0] == "Pyramidal"

# Blocks of the elements that Sybyl 5.2 types: element -> [(hybrid, Sybyl
# name, UFF name)]. The Universal set takes these and adds the rest below.
SYBYL_BLOCKS = {
    "H": [(12, "H", "H_")],
    "Li": [(0, "Li", "Li"), (12, "Li", "Li")],
    "C": [(2, "C.1", "C_1"), (3, "C.1", "C_1"), (8, "C.2", "C_2"), (9, "C.ar", "C_R"),
          (10, "C.2", "C_2"), (17, "C.3", "C_3")],
    "N": [(1, "N.1", "N_1"), (6, "N.2", "N_2"), (7, "N.ar", "N_R"), (9, "N.pl3", "N_R"),
          (10, "N.pl3", "N_R"), (15, "N.3", "N_3"), (17, "N4", "N_3")],
    "O": [(5, "O.2", "O_2"), (7, "O.3", "O_R"), (13, "O.3", "O_3")],
    "F": [(12, "F", "F_")],
    "Na": [(0, "Na", "Na"), (12, "Na", "Na")],
    "Al": [(10, "Al", "Al3"), (17, "Al", "Al3")],
    "Si": [(17, "Si", "Si3")],
    "P": [(15, "P.3", "P_3+3"), (16, "P.3", "P_3+5"), (17, "P.3", "P_3+q")],
    "S": [(5, "S.2", "S_2"), (7, "S.3", "S_R"), (13, "S.3", "S_3+2"), (14, "S.O", "S_3+4"),
          (16, "S.O2", "S_3+6")],
    "Cl": [(12, "Cl", "Cl")],
    "K": [(0, "K", "K_"), (12, "K", "K_")],
    "Ca": [(0, "Ca", "Ca6"), (4, "Ca", "Ca6")],
    "Br": [(12, "Br", "Br")],
    "I": [(12, "I", "I_")],
}
# Only in the Universal set: geometries that UFF has a type for.
UFF_EXTRA = {"Ca": [(21, "Ca", "Ca6")], "P": [(18, "P.3", "P_3+5")],
             "B": [(10, None, "B_2"), (17, None, "B_3")], "Xe": [(0, None, "Xe4"), (19, None, "Xe4")]}
# Geometry digit of a UFF name -> hybrids.
BY_DIGIT = {"1": [4], "3": [17], "4": [19], "6": [21]}
GROUP13 = {"Ga", "In", "Tl"}
GROUP15 = {"As", "Sb", "Bi"}
GROUP16 = {"Se", "Te", "Po"}
LINEAR_TOO = {"Be", "Mg", "Zn", "Cd"}


def universal_blocks():
    out = {}
    for sym, rows in SYBYL_BLOCKS.items():
        out[sym] = list(rows)
    for sym, rows in UFF_EXTRA.items():
        out.setdefault(sym, []).extend(rows)
    for name in UFF_NAMES:
        el = name[:2] if len(name) > 1 and name[1].islower() else name[:1]
        if el in out and el not in ("Mo", "W", "Re", "Ti", "Fe"):
            continue
        rows = out.setdefault(el, [])
        if el in ("He", "Ne", "Ar", "Kr", "Rn", "Rb", "Cs", "Fr", "At"):
            if el == "At":
                rows.append((12, None, name))
            else:
                rows.append((0, None, name))
                if el in ("Rb", "Cs", "Fr"):
                    rows.append((12, None, name))
            continue
        digit = next((c for c in name[len(el):] if c.isdigit()), None)
        if el in GROUP13:
            hy = [10, 17]
        elif el in GROUP15:
            hy = [15]
        elif el in GROUP16:
            hy = [13]
        else:
            hy = list(BY_DIGIT.get(digit, []))
            if el in LINEAR_TOO:
                hy = [4] + hy
        for h in hy:
            if all(r[0] != h for r in rows):
                rows.append((h, None, name))
    for rows in out.values():
        rows.sort(key=lambda r: r[0])
    return out


def file_symbol(sym):
    return (sym[0].upper() + (sym[1].lower() if len(sym) > 1 else "_"))


def atom_line(xyz, sym, syb, uff):
    return "%16.10f%16.10f%16.10f    %-2s  %s %s\n" % (xyz[0], xyz[1], xyz[2], sym, syb, uff)


def stream(sym, syb, uff, hybrid):
    """A results stream: the element at the origin and its open valences."""
    lines = ["$coord 1.000000\n", atom_line((0.0, 0.0, 0.0), sym, syb, uff)]
    for d, _ in HYBRIDS[hybrid][1]:
        lines.append(atom_line(tuple(c * OO_ANG for c in d), "OO", "OO", "unknown"))
    lines.append("$connectivity\n")
    for k, (_, order) in enumerate(HYBRIDS[hybrid][1]):
        lines.append("%d %d %d\n" % (1, k + 2, order + 1))
    lines.append("$end\n")
    return "".join(lines)


def write(path, data, mode="w"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, mode) as f:
        f.write(data)
    os.replace(tmp, path)


# ------------------------------------------------------------------ pictures

def new_canvas(w, h, c):
    return [[c] * w for _ in range(h)]


def disc(img, cx, cy, r, c):
    for y in range(max(0, int(cy - r) - 1), min(len(img), int(cy + r) + 2)):
        for x in range(max(0, int(cx - r) - 1), min(len(img[0]), int(cx + r) + 2)):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img[y][x] = c


def line(img, x0, y0, x1, y1, c, width=1.0):
    steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 3) + 1
    for s in range(steps + 1):
        t = s / steps
        if width > 1.0:
            disc(img, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width, c)
        else:
            x, y = int(x0 + (x1 - x0) * t), int(y0 + (y1 - y0) * t)
            if 0 <= y < len(img) and 0 <= x < len(img[0]):
                img[y][x] = c


def project(d):
    """A fixed oblique view: x right, y up, z toward the viewer and down-left."""
    return (d[0] - 0.35 * d[2], -(d[1] - 0.35 * d[2]))


ORDER_MARK = {SINGLE: 1, DOUBLE: 2, TRIPLE: 3, AROMATIC: 2}


def hybrid_icon(hybrid, disabled):
    bg, bond, centre, tip = ".", "#", "c", "o"
    img = new_canvas(32, 32, bg)
    cx = cy = 15.5
    for d, order in HYBRIDS[hybrid][1]:
        px, py = project(d)
        n = math.hypot(px, py) or 1.0
        ex, ey = cx + px * 12.5, cy + py * 12.5
        nx, ny = -py / n, px / n
        k = ORDER_MARK[order]
        for j in range(k):
            off = (j - (k - 1) / 2.0) * 2.0
            line(img, cx + nx * off, cy + ny * off, ex + nx * off, ey + ny * off,
                 "a" if order == AROMATIC and j == 1 else bond)
        disc(img, ex, ey, 2.2, tip)
    disc(img, cx, cy, 4.5, centre)
    if disabled:
        colours = {".": "None", "#": "#8C8C8C", "a": "#A0A0A0", "c": "#7A7A7A", "o": "#B4B4B4"}
    else:
        colours = {".": "None", "#": "#E8E8E8", "a": "#FFB000", "c": "#3060F0", "o": "#F04040"}
    return xpm("hybrid_%02d%s" % (hybrid, "_dis" if disabled else ""), img, colours)


def default_icon():
    img = new_canvas(32, 32, ".")
    disc(img, 15.5, 15.5, 6.0, "c")
    for d in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        line(img, 15.5, 15.5, 15.5 + d[0] * 13, 15.5 + d[1] * 13, "#")
    return xpm("default", img, {".": "None", "#": "#E8E8E8", "c": "#3060F0"})


def xpm(name, img, colours):
    keys = sorted(colours)
    out = ["/* XPM */\n", "static char *%s[] = {\n" % name,
           '"%d %d %d 1",\n' % (len(img[0]), len(img), len(keys))]
    for k in keys:
        out.append('"%s c %s",\n' % (k, colours[k]))
    rows = ['"%s"' % "".join(r) for r in img]
    out.append(",\n".join(rows) + "\n};\n")
    return "".join(out)


# A 5x7 pixel font for the few letters of the splash text.
FONT = {
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "o": ["00000", "00000", "01110", "10001", "10001", "10001", "01110"],
    "l": ["01100", "00100", "00100", "00100", "00100", "00100", "01110"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "u": ["00000", "00000", "10001", "10001", "10001", "10011", "01101"],
    "i": ["00100", "00000", "01100", "00100", "00100", "00100", "01110"],
    "d": ["00001", "00001", "01101", "10011", "10001", "10011", "01101"],
    "e": ["00000", "00000", "01110", "10001", "11111", "10000", "01110"],
    "r": ["00000", "00000", "10110", "11001", "10000", "10000", "10000"],
    " ": ["00000"] * 7,
}


def text(img, x, y, s, scale, c):
    for ch in s:
        for r, bits in enumerate(FONT[ch]):
            for k, b in enumerate(bits):
                if b == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            img[y + r * scale + dy][x + k * scale + dx] = c
        x += 6 * scale


def splash():
    w, h = 400, 200
    img = new_canvas(w, h, " ")
    # A benzene ring with its hydrogens, drawn as balls and sticks.
    cx, cy, r = 100, 100, 42
    ring = [(cx + r * math.cos(math.pi / 6 + k * math.pi / 3),
             cy + r * math.sin(math.pi / 6 + k * math.pi / 3)) for k in range(6)]
    hs = [(cx + 1.75 * r * math.cos(math.pi / 6 + k * math.pi / 3),
           cy + 1.75 * r * math.sin(math.pi / 6 + k * math.pi / 3)) for k in range(6)]
    for k in range(6):
        a, b = ring[k], ring[(k + 1) % 6]
        line(img, a[0], a[1], b[0], b[1], "#", 2.5)
        line(img, a[0], a[1], hs[k][0], hs[k][1], "#", 2.0)
    for p in hs:
        disc(img, p[0], p[1], 8, "h")
    for p in ring:
        disc(img, p[0], p[1], 11, "c")
    text(img, 190, 70, "VELMol", 5, "t")
    text(img, 200, 125, "Builder", 3, "s")
    return xpm("splash", img, {" ": "#101830", "#": "#C8C8C8", "h": "#F0F0F0",
                               "c": "#808890", "t": "#F0F0F0", "s": "#80A0F0"})


def ico():
    """A 32x32 icon (32-bit BMP inside an ICO): a blue atom with three bonds."""
    size = 32
    img = new_canvas(size, size, None)
    for d in TRI:
        line(img, 15.5, 15.5, 15.5 + d[0] * 13, 15.5 - d[1] * 13, (200, 200, 200), 1.6)
        disc(img, 15.5 + d[0] * 13, 15.5 - d[1] * 13, 3.2, (240, 64, 64))
    disc(img, 15.5, 15.5, 7, (48, 96, 240))
    pixels = b""
    for row in reversed(img):  # BMP rows run bottom-up
        for p in row:
            pixels += bytes((0, 0, 0, 0)) if p is None else bytes((p[2], p[1], p[0], 255))
    mask_row = (size + 31) // 32 * 4
    mask = bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "velmol", "data")
    blocks = os.path.join(out, "blocks")
    for sym, rows in SYBYL_BLOCKS.items():
        for h, syb, uff in rows:
            write(os.path.join(blocks, "Sybyl5.2", "%s-%02d.vlm" % (file_symbol(sym), h)),
                  stream(sym, syb, uff, h))
    for sym, rows in universal_blocks().items():
        for h, syb, uff in rows:
            write(os.path.join(blocks, "Universal", "%s-%02d.vlm" % (file_symbol(sym), h)),
                  stream(sym, syb or "OO", uff, h))
    # Templates: carbon stands at atom 0; the builder puts the chosen element
    # there and leaves the open valences untyped.
    carbon = {h: (s, u) for h, s, u in SYBYL_BLOCKS["C"]}
    for h, (name, _) in enumerate(HYBRIDS):
        base = os.path.join(blocks, "custom", "%02d-%s" % (h, name))
        syb, uff = carbon.get(h, ("C.3", "C_3"))
        write(base + ".vlm", stream("C", syb, uff, h))
        write(base + ".xpm", hybrid_icon(h, False))
        write(base + "_dis.xpm", hybrid_icon(h, True))
    write(os.path.join(blocks, "custom", "default.xpm"), default_icon())
    write(os.path.join(blocks, "splash.xpm"), splash())
    write(os.path.join(out, "vel.ico"), ico(), "wb")


if __name__ == "__main__":
    main()
