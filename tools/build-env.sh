# Sourced by the build scripts from the repository root: installs what the
# build needs, then sets `launcher` to the CMake arguments that put a compiler
# cache in front of the compilers when the machine has one (rebuilds in several
# checkouts of the tree are then cheap; paths are hashed relative to the
# checkout).
bash tools/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
