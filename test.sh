#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and -Werror, runs every
# test against the storage servers it starts and always stops.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

# Compiler cache shared by every checkout of the project on this machine.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

build=build/test
services="$PWD/$build/storage-servers"
mkdir -p "$build"

# The storage servers come up while the build runs. Whatever ends this
# script lets their start finish, then stops them.
scripts/storage-servers.sh start "$services" >"$build/storage-servers.out" 2>&1 &
services_start=$!
stop_services() {
  wait "$services_start" 2>/dev/null || true
  scripts/storage-servers.sh stop "$services"
}
trap stop_services EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DVELMORA_SANITIZE=ON \
  -DVELMORA_WERROR=ON
cmake --build "$build"

if ! wait "$services_start"; then
  cat "$build/storage-servers.out" >&2
  echo "test.sh: the storage servers did not start" >&2
  exit 1
fi
cat "$build/storage-servers.out"
# shellcheck source=/dev/null
source "$services/env"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
