#!/usr/bin/env python3
"""Fails when an AVX2 kernel object could lend its code to the baseline.

Usage: check_kernels.py <static library>...

The kernel sources under engine/dsp/kernels/ and engine/kernels/ are compiled a second time with
-mavx2. Every inline function such an object emits as a shared (weak)
symbol is merged by the linker with the baseline objects' copies of it, and
the copy it keeps may be the AVX2 one, which a processor without AVX2
cannot run. So an *Avx2.cpp.o member may define code symbols of its own
namespace (Kernels::avx2) and local ones, and nothing else.
"""

import re
import subprocess
import sys

CODE_TYPES = set("TWiw")
OWN = "Kernels::avx2::"
# archive:member:address type name
LINE = re.compile(r"^(.*?\.a):([^:]+\.o):([0-9a-f]*)\s+(\S)\s+(.*)$")


def problems(library):
    out = subprocess.run(["nm", "-C", "--defined-only", "-A", library], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        match = LINE.match(line)
        if not match or not match.group(2).endswith("Avx2.cpp.o"):
            continue
        kind, name = match.group(4), match.group(5)
        if kind in CODE_TYPES and not name.startswith(OWN):
            yield f"{match.group(2)}: {kind} {name}"


def main():
    found = [p for library in sys.argv[1:] for p in problems(library)]
    for p in found:
        print(p)
    if found:
        print("An AVX2 kernel object defines shared code outside its namespace: make that code always inline, "
              "or move it out of line into a baseline source.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
