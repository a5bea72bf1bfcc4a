#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Usage: check_layers.py <layer spec> <source root>

The spec, written by cmake/KivLayers.cmake, lists the layers from the
bottom up ("layer <name>") and the files each library lists
("file <path> <layer>"). A folder holds the files of one library, so a
file's library shows in its path: every file, listed or not, belongs to the
library of its folder's listed files (or of the nearest folder above it
that has any). A folder whose listed files are of two libraries fails the
check too: give one of them a subfolder.
"""

import collections
import os
import re
import sys

FOLDERS = ("core", "engine", "samples", "state", "ui", "resources", "platform")
EXTENSIONS = (".cpp", ".h", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_spec(path):
    ranks, owners = {}, {}
    with open(path, encoding="utf-8") as spec:
        for line in spec:
            parts = line.split()
            if len(parts) == 2 and parts[0] == "layer":
                ranks[parts[1]] = len(ranks)
            elif len(parts) == 3 and parts[0] == "file":
                owners[parts[1]] = parts[2]
    return ranks, owners


def folder_layers(owners):
    layers = collections.defaultdict(set)
    for path, layer in owners.items():
        layers[os.path.dirname(path)].add(layer)
    return layers


def layer_of(path, by_folder):
    folder = os.path.dirname(path)
    while folder:
        if folder in by_folder:
            return min(by_folder[folder])
        folder = os.path.dirname(folder)
    return None


def project_files(root):
    for folder in FOLDERS:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(EXTENSIONS):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def check(spec_path, root):
    ranks, owners = read_spec(spec_path)
    by_folder = folder_layers(owners)
    problems = []
    for folder, layers in sorted(by_folder.items()):
        if len(layers) > 1:
            names = " and ".join(sorted(layers, key=lambda layer: ranks[layer]))
            problems.append(f"{folder}/: holds files of {names}; a folder holds one library, "
                            f"so give one of them a subfolder")
    if problems:
        return problems
    for path in sorted(project_files(root)):
        layer = layer_of(path, by_folder)
        if layer is None:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = layer_of(match.group(1), by_folder)
                if target is not None and ranks[target] > ranks[layer]:
                    problems.append(f"{path}:{number}: {layer} includes \"{match.group(1)}\" of {target}, "
                                    f"a higher layer; move what both need down to {layer} or below")
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(sys.argv[1], sys.argv[2])
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        order = " < ".join(read_spec(sys.argv[1])[0])
        print(f"Layers, from the bottom: {order}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
