#!/usr/bin/env python3
"""The break key as the host's interrupt signal, on a running program in
stream mode: `break_test.py QUELM`.

Each case types its lines into `quelm /N`, waits until the program has
written its marker, sends SIGINT and then types the rest; the output must
match.
"""
import os
import re
import signal
import subprocess
import sys
import time

CASES = [
    # TRAP ESC- holds the break back; ESC then sees it once.
    ("held back by TRAP ESC-",
     ["5 n#:=0", "10 TRAP ESC-", "20 PRINT \"go\"", "30 REPEAT", "40 n#:+1", "50 UNTIL ESC",
      "60 PRINT \"held\"", "run"],
     [],
     re.compile(rb"\r\ngo\r\nheld\r\n\r\nReady\r\n\r\n$")),
    # Without it the line about to start is named, and CON goes on.
    ("Break at, then CON",
     ["5 n#:=0", "10 PRINT \"go\"", "20 REPEAT", "30 n#:+1", "40 UNTIL n#<0", "run"],
     ["PRINT \"stopped\"", "con"],
     re.compile(rb"\r\ngo\r\n\r\nBreak at 00[234]0\r\n\r\nPRINT \"stopped\"\r\nstopped\r\ncon\r\n"
                rb"\r\nBreak at 00[234]0\r\n\r\n$")),
]


def run_case(quelm, name, before, after, expected):
    p = subprocess.Popen([quelm, "/N"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    os.set_blocking(p.stdout.fileno(), False)
    out = b""

    def read_until(pattern, seconds=10):
        nonlocal out
        end = time.time() + seconds
        while time.time() < end:
            try:
                chunk = p.stdout.read()
            except BlockingIOError:
                chunk = None
            if chunk:
                out += chunk
            if re.search(pattern, out):
                return True
            time.sleep(0.02)
        return False

    p.stdin.write(("\n".join(before) + "\n").encode())
    p.stdin.flush()
    ok = read_until(rb"\r\ngo\r\n")
    if ok:
        time.sleep(0.1)
        p.send_signal(signal.SIGINT)
        if after:
            ok = read_until(rb"Break at \d{4}\r\n\r\n")
            for line in after:
                p.stdin.write((line + "\n").encode())
                p.stdin.flush()
                time.sleep(0.2)
            if after[-1] == "con":
                read_until(rb"con\r\n")
                time.sleep(0.2)
                p.send_signal(signal.SIGINT)
                read_until(rb"con\r\n\r\nBreak at \d{4}\r\n\r\n")
        else:
            read_until(rb"Ready\r\n\r\n")
    p.stdin.close()
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    read_until(rb"$^", 0.1)
    # The echo of the typed lines comes first; compare from the marker on.
    start = out.find(b"\r\ngo\r\n")
    tail = out[start:] if start >= 0 else out
    if not ok or not expected.search(tail):
        print(f"{name}: unexpected output {tail!r}")
        return False
    return True


def main():
    quelm = sys.argv[1]
    results = [run_case(quelm, *case) for case in CASES]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
