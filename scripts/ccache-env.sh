# Sourced by the build and test scripts before they build anything.
#
# One compiler cache for every build directory (release, sanitizers, fuzz):
# the test scripts point HOME at a scratch folder, which would otherwise
# give each later build an empty cache of its own. Paths under the checkout
# are hashed relative to it, and the build folder is left out of the hash
# of builds with debug line tables, so a fresh clone in another folder (as
# CI makes) still hits the cache.
if command -v ccache > /dev/null 2>&1; then
    if [ -z "${CCACHE_DIR:-}" ]; then
        CCACHE_DIR="$(ccache -k cache_dir 2> /dev/null || true)"
        export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    fi
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
