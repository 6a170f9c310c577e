# Writers of the engine's job files shared by the job-making scripts here.
import struct


def orbital_file(path, C, energies):
    """An orbital file: header (nmo, status 1), nmo x nbf coefficients one
    orbital after another, the orbital energies; 4-byte length markers."""
    nbf, nmo = C.shape
    with open(path, "wb") as f:
        f.write(struct.pack("<IiiI", 8, nmo, 1, 8))
        f.write(struct.pack("<I", nmo * nbf * 8))
        for k in range(nmo):
            f.write(struct.pack("<%dd" % nbf, *C[:, k]))
        f.write(struct.pack("<I", nmo * nbf * 8))
        f.write(struct.pack("<I", nmo * 8))
        f.write(struct.pack("<%dd" % nmo, *energies))
        f.write(struct.pack("<I", nmo * 8))


# Cartesian types up to g as the basis file names them, the engine's type
# codes (its shell sort key), and the engine's x^l component of a type over
# psi4's normalised one: D (2l-1)!!^(1/2) / 2^l with D the engine's norm.
TYPES = {0: "s", 1: "p", 2: "d6", 3: "f10", 4: "g15"}
TYPE_CODE = {"s": 1, "p": 2, "d6": 5, "f10": 7, "g15": 8}
ENGINE_OVER_PSI4 = {0: 1.0, 1: 1.0, 2: 3.0 ** 0.5, 3: 1.632993161855452 * 15.0 ** 0.5 / 8.0,
                    4: 4.131182235954578 * 105.0 ** 0.5 / 16.0}


def cart_order(l):
    """psi4's cartesian components of l (x power descending, then y)."""
    return [(l - i, i - j, j) for i in range(l + 1) for j in range(i + 1)]


def engine_order(l):
    if l == 2:
        return [(2, 0, 0), (0, 2, 0), (0, 0, 2), (1, 1, 0), (1, 0, 1), (0, 1, 1)]
    return cart_order(l)


def write_cartesian_job(base, wfn, atoms, nmo=None):
    """<base>.control, .coord, .basis, an empty .out and .mos of a closed-shell
    psi4 run with cartesian functions (puream false). atoms: (symbol, Z, mass,
    (x, y, z) in bohr) in psi4's order; nmo: the orbitals written (all when
    None)."""
    import numpy as np
    bs = wfn.basisset()
    # Shells as the basis file lists them (element blocks in atom order,
    # shells in psi4's order), then sorted as the engine sorts them: by type,
    # primitives descending, atomic number descending (stable).
    shells, blocks, seen = [], [], {}
    for a, atom in enumerate(atoms):
        if atom[0] not in seen:
            seen[atom[0]] = len(blocks)
            blocks.append((atom[0], a))
    on = [[j for j in range(bs.nshell()) if bs.shell(j).ncenter == a] for a in range(len(atoms))]
    order = 0
    for sym, a0 in blocks:
        for k in range(len(on[a0])):
            for a, atom in enumerate(atoms):
                if atom[0] != sym:
                    continue
                sh = bs.shell(on[a][k])
                shells.append((TYPE_CODE[TYPES[sh.am]], sh.nprimitive, atom[1], order, on[a][k]))
                order += 1
    shells.sort(key=lambda t: (t[0], -t[1], -t[2], t[3]))
    perm, scale = [], []
    for _, _, _, _, i in shells:
        sh = bs.shell(i)
        comps = cart_order(sh.am)
        for c in engine_order(sh.am):
            perm.append(sh.function_index + comps.index(c))
            scale.append(1.0 / ENGINE_OVER_PSI4[sh.am])
    perm, scale = np.array(perm), np.array(scale)
    assert sorted(perm) == list(range(bs.nbf()))
    nalpha = wfn.nalpha()
    with open(base + ".control", "w") as f:
        f.write("$natoms %d\n$nmol 1\n$ndummy 0 0\n$multiplicity 1\n$charge 0\n" % len(atoms))
        f.write("$nalpha %d\n$nbeta 0\n$intsize 2\n" % nalpha)
    with open(base + ".coord", "w") as f:
        f.write("$coordinates\n")
        for sym, z, mass, (x, y, zc) in atoms:
            f.write("%s    %.12e %.12e %.12e %.1f %.6f\n" % (sym.lower(), x, y, zc, z, mass))
        f.write("$end\n")
    with open(base + ".basis", "w") as f:
        nprim = sum(bs.shell(i).nprimitive for i in range(bs.nshell()))
        f.write("$nbasis %d\n$nshell %d\n$nprim %d\n$basis\n" % (bs.nbf(), bs.nshell(), nprim))
        for sym, a0 in blocks:
            f.write("for %s\n" % sym.lower())
            for i in on[a0]:
                sh = bs.shell(i)
                for j in range(sh.nprimitive):
                    lead = TYPES[sh.am] + " " if j == 0 else " "
                    f.write("%s%.10e %.10e\n" % (lead, sh.exp(j), sh.original_coef(j)))
        f.write("$end\n")
    with open(base + ".out", "w"):
        pass
    nmo = wfn.nmo() if nmo is None else nmo
    Ca = np.asarray(wfn.Ca())[perm, :nmo] * scale[:, None]
    orbital_file(base + ".mos", Ca, np.asarray(wfn.epsilon_a())[:nmo])
