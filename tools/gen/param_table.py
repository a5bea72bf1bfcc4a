#!/usr/bin/env python3
"""Writes core/ParamIndex.h and core/ParamIds.h from core/ParameterTable.inc,
the one list of parameters: after a row of the table changes, run

    tools/gen/param_table.py            (rewrites both headers)
    tools/gen/param_table.py --check    (exit 1 when a header is out of date)

from the top of the repository, or with the repository as the first argument."""
import os, re, sys

args = [a for a in sys.argv[1:] if a != "--check"]
check = "--check" in sys.argv[1:]
root = args[0] if args else os.getcwd()
core = os.path.join(root, "core")

row = re.compile(r'^KIV_PARAM ?\((\d+), "([^"]+)", (\w+), "([a-d]?)", "[^"]*", [-0-9.]+f, [-0-9.]+f, [01], [01], \w+\)$')
# clang-format wraps a long row onto indented continuation lines: read each
# row as one line.
lines = []
for n, line in enumerate(open(os.path.join(core, "ParameterTable.inc"), encoding="utf-8"), 1):
    line = line.rstrip("\n")
    if line[:1].isspace() and lines:
        lines[-1] = (lines[-1][0], lines[-1][1] + " " + line.strip())
    else:
        lines.append((n, line))
rows = []
for n, line in lines:
    if not line or line.startswith("//"):
        continue
    m = row.match(line)
    if not m:
        sys.exit(f"ParameterTable.inc:{n}: not a parameter row: {line}")
    index, pid, const, layer = m.groups()
    if int(index) != len(rows):
        sys.exit(f"ParameterTable.inc:{n}: index {index} where {len(rows)} was due")
    rows.append((pid, const, layer))

index_h = ["// The index of every parameter, named after its id: the host's parameter",
           "// index and the slot of the engine-side value blocks. Written by",
           "// tools/gen/param_table.py from core/ParameterTable.inc.",
           "#pragma once", "", "namespace ParamIndex", "{"]
index_h += [f"constexpr int {pid} = {i};" for i, (pid, _, _) in enumerate(rows)]
index_h += [f"constexpr int count = {len(rows)};", "} // namespace ParamIndex"]

ids_h = ["// The parameter-id constants shared by processor and editor. The per-layer",
         "// grain constants are bases to which the layer letter is appended. Written",
         "// by tools/gen/param_table.py from core/ParameterTable.inc.",
         "#pragma once", "", "#include <juce_core/juce_core.h>", ""]
seen = set()
for pid, const, layer in rows:
    if const in seen:
        continue
    seen.add(const)
    ids_h.append(f'inline const juce::String {const} {{ "{pid[:-1] if layer else pid}" }};')

stale = []
for name, lines in (("ParamIndex.h", index_h), ("ParamIds.h", ids_h)):
    path = os.path.join(core, name)
    text = "\n".join(lines) + "\n"
    old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
    if old == text:
        continue
    if check:
        stale.append(name)
    else:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

if stale:
    sys.exit("out of date: " + ", ".join(stale))
