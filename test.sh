#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and -Werror, runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# Compiler cache shared by every checkout of the project on this machine.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

build=build/test
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DVELMORA_SANITIZE=ON \
  -DVELMORA_WERROR=ON
cmake --build "$build"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
