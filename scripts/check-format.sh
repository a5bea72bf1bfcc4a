#!/usr/bin/env bash
# Fails when a tracked C++ source (.cpp, .h, .inc) differs from what
# clang-format makes of it with the repository's .clang-format, and names
# the files. `clang-format -i FILE` formats one.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format > /dev/null 2>&1; then
    echo "format check: clang-format is not installed (scripts/setup-debian.sh installs it)"
    exit 1
fi
unformatted="$(git ls-files -z '*.cpp' '*.h' '*.inc' \
    | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 \
    | grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' | cut -d: -f1 | sort -u || true)"
if [ -n "$unformatted" ]; then
    echo "format check: these files differ from clang-format:"
    printf '    %s\n' $unformatted
    exit 1
fi
echo "format check: ok"
