# The data-file bench's work in CPython: n doubles written and read in
# binary, n integers printed and read back as lines, and n/1 random
# records of 16 bytes written and read in reverse order. Prints ns per value.
#   data_files_bench.py write|read|print|input|random n dir
import os
import struct
import sys
import time

kind, n, d = sys.argv[1], int(sys.argv[2]), sys.argv[3]
b, t, r = (os.path.join(d, f) for f in ("py_b.bin", "py_t.txt", "py_r.bin"))
if kind == "read" and not os.path.exists(b):
    with open(b, "wb") as f:
        f.write(struct.pack("<d", 1.5) * n)
if kind == "input" and not os.path.exists(t):
    with open(t, "w", newline="") as f:
        f.write("".join("%d\r\n" % i for i in range(1, n + 1)))
t0 = time.perf_counter()
if kind == "write":
    x = 1.5
    with open(b, "wb") as f:
        for _ in range(n):
            f.write(struct.pack("<d", x))
elif kind == "read":
    with open(b, "rb") as f:
        for _ in range(n):
            x = struct.unpack("<d", f.read(8))[0]
elif kind == "print":
    with open(t, "w", newline="") as f:
        for i in range(1, n + 1):
            f.write("%d\r\n" % i)
elif kind == "input":
    with open(t, "r", newline="") as f:
        for _ in range(n):
            v = int(f.readline())
elif kind == "random":
    x = 2.5
    with open(r, "w+b") as f:
        for i in range(1, n + 1):
            f.seek((i - 1) * 16)
            f.write(struct.pack("<id", i, x))
        for i in range(n, 0, -1):
            f.seek((i - 1) * 16)
            v, x = struct.unpack("<id", f.read(12))
el = time.perf_counter() - t0
print("%.3f" % (el * 1e9 / n))
