#!/usr/bin/env bash
# A file system that keeps whole-second timestamps (ext4 with 128-byte
# inodes), loop-mounted, for the tests of files rewritten within a second.
#
#   scripts/whole-second-fs.sh start DIR   mounts it at DIR/mnt (unmounting and
#                                          wiping what DIR held) and writes DIR/env:
#                                          VELMORA_WHOLE_SECOND_DIR, or where the
#                                          machine refuses, VELMORA_WHOLE_SECOND_SKIP
#                                          with the reason
#   scripts/whole-second-fs.sh stop DIR    unmounts it, removes DIR
set -euo pipefail

command=${1:?usage: whole-second-fs.sh start|stop DIR}
dir=${2:?usage: whole-second-fs.sh start|stop DIR}
dir=$(realpath -m -- "$dir")

stop() {
  [[ -d "$dir" ]] || return 0
  if mountpoint -q "$dir/mnt"; then
    umount "$dir/mnt" 2>/dev/null || umount -l "$dir/mnt"
  fi
  rm -rf "$dir"
}

refused() {
  printf 'export VELMORA_WHOLE_SECOND_SKIP=%q\n' "$1" >"$dir/env"
  echo "whole-second-fs.sh: $1" >&2
}

start() {
  stop
  mkdir -p "$dir/mnt"
  if [[ $(id -u) -ne 0 ]]; then
    refused "mounting a file system needs root"
    return 0
  fi
  truncate -s 256M "$dir/image"
  if ! mkfs.ext4 -q -I 128 -F "$dir/image" >"$dir/mkfs.log" 2>&1; then
    refused "mkfs.ext4 failed: $(tail -n 1 "$dir/mkfs.log")"
    return 0
  fi
  if ! mount -o loop "$dir/image" "$dir/mnt" 2>"$dir/mount.log"; then
    refused "the loop mount was refused: $(tail -n 1 "$dir/mount.log")"
    return 0
  fi
  chmod 1777 "$dir/mnt"
  echo "export VELMORA_WHOLE_SECOND_DIR=$dir/mnt" >"$dir/env"
}

case "$command" in
start) start ;;
stop) stop ;;
*)
  echo "usage: whole-second-fs.sh start|stop DIR" >&2
  exit 2
  ;;
esac
