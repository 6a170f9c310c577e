# The values of velpoint's cache_key_sum on a table of byte blocks, from the
# system's xxHash library (libxxhash0): the 64-bit xxHash of the block with
# the seed, its two halves folded by exclusive or. The block of length n is
# the first n bytes of (37 i + 11) mod 256, i = 0, 1, ...
#   python3 tools/velpoint/key_sum_values.py
import ctypes

lib = ctypes.CDLL("libxxhash.so.0")
lib.XXH64.restype = ctypes.c_uint64
lib.XXH64.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint64]
block = bytes((37 * i + 11) & 255 for i in range(100))
for n in [0, 1, 3, 4, 7, 8, 15, 31, 32, 33, 63, 64, 71, 100]:
    for seed in [0, 1, 2654435761]:
        h = lib.XXH64(block[:n], n, seed)
        print("{%d, %du, 0x%08xu}," % (n, seed, (h ^ (h >> 32)) & 0xFFFFFFFF))
