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
