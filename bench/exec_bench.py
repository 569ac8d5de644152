# The interpreter bench's statements in CPython: 1000 pairs of
# a=b*c+d-e and f=a-c*d+e on globals in one function, called 2000 times.
# Prints ns per arithmetic operation.
import sys
import time

kind = sys.argv[1] if len(sys.argv) > 1 else "integer"
lines = ["def body():", "    global a, f"]
for _ in range(1000):
    lines.append("    a = b * c + d - e")
    lines.append("    f = a - c * d + e")
namespace = {}
if kind == "integer":
    namespace.update(b=3, c=4, d=5, e=6, a=0, f=0)
else:
    namespace.update(b=3.5, c=4.25, d=5.5, e=6.75, a=0.0, f=0.0)
exec("\n".join(lines), namespace)
body = namespace["body"]
# 2000 rounds in 20 batches of 100: the best batch counts, so that a busy
# machine disturbs the figure less.
rounds = 100
best = float("inf")
for _ in range(20):
    t0 = time.perf_counter()
    for _ in range(rounds):
        body()
    best = min(best, time.perf_counter() - t0)
print("%.3f" % (best * 1e9 / (rounds * 2000 * 3)))
