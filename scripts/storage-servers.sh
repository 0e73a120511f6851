#!/usr/bin/env bash
# The S3-compatible servers of the storage tests, on 127.0.0.1:
# - a throw-away Ceph cluster (one monitor, one OSD) with the RADOS Gateway;
# - moto_server, when installed, for the conditional writes the gateway gets wrong.
#
#   scripts/storage-servers.sh start DIR   starts them in DIR (stopping and wiping
#                                          what DIR held) and writes DIR/env, the
#                                          shell assignments of the test variables
#   scripts/storage-servers.sh stop DIR    stops what DIR's pid files name, removes DIR
#
# Cephx is off; ports are chosen free so that several checkouts can test at once.
set -Eeuo pipefail
# shellcheck source=scripts/pidfiles.sh
source "$(dirname "$0")/pidfiles.sh"

command=${1:?usage: storage-servers.sh start|stop DIR}
dir=${2:?usage: storage-servers.sh start|stop DIR}
trap 'failed_step storage-servers.sh "$BASH_COMMAND"' ERR
# The daemons run from other working folders: a relative DIR would name another place for them.
dir=$(realpath -m -- "$dir")

access_key=velmoratestaccess
secret_key=velmora-test-secret-key-0123456789
bucket=velmora-test
user=velmora-test
readonly_access_key=velmorareadonly
readonly_secret_key=velmora-readonly-secret-0123456789

stop() {
  [[ -d "$dir" ]] || return 0
  stop_pidfiles "$dir/run"
  rm -rf "$dir"
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {
  local what=$1 seconds=$2
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "storage-servers.sh: $what did not come up; logs in $dir/log" >&2
  return 1
}

start_rgw() {
  mkdir -p "$dir"/{mon,osd}
  local fsid mon_port rgw_port osd_uuid conf
  fsid=$(uuidgen)
  osd_uuid=$(uuidgen)
  mon_port=$(free_port)
  rgw_port=$(free_port)
  conf="$dir/ceph.conf"

  cat >"$conf" <<EOF
[global]
fsid = $fsid
mon host = v2:127.0.0.1:$mon_port
public addr = 127.0.0.1
auth cluster required = none
auth service required = none
auth client required = none
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
mon allow pool size one = true
mon max pg per osd = 1000
mon data avail crit = 1
mon data avail warn = 1
osd crush chooseleaf type = 0
run dir = $dir/run
pid file = $dir/run/\$name.pid
admin socket = $dir/run/\$name.asok
log file = $dir/log/\$name.log
keyring = /dev/null
[mon.a]
mon data = $dir/mon
[osd.0]
osd data = $dir/osd
osd objectstore = bluestore
bluestore block path = $dir/block
bluestore block size = 4294967296
bluestore block create = true
osd memory target = 939524096
# A starved machine (several builds beside the tests) can stall an operation
# past the default 150 s; the daemon then aborts itself and every later test
# times out. A test server waits instead.
osd op thread suicide timeout = 0
[client]
# Without it the gateway retries its monitor session for ever.
ms mon client mode = crc secure
[client.rgw]
rgw frontends = beast endpoint=127.0.0.1:$rgw_port
rgw dns name = 127.0.0.1
rgw data = $dir/rgw
# Deleted objects give their space back within seconds rather than hours:
# the block file is small, and the transfer benchmark moves 800 MB per run.
rgw gc obj min wait = 0
rgw gc processor period = 10
EOF

  monmaptool --create --clobber --fsid "$fsid" --addv a "[v2:127.0.0.1:$mon_port]" "$dir/monmap" >/dev/null
  ceph-mon -c "$conf" --mkfs -i a --monmap "$dir/monmap" >"$dir/log/mkfs-mon.out" 2>&1
  ceph-mon -c "$conf" -i a 2>>"$dir/log/daemons.err"
  wait_for "the monitor" 30 ceph -c "$conf" --connect-timeout 2 mon stat

  ceph -c "$conf" osd new "$osd_uuid" 0 >/dev/null
  ceph-osd -c "$conf" -i 0 --mkfs --osd-uuid "$osd_uuid" >"$dir/log/mkfs-osd.out" 2>&1
  ceph-osd -c "$conf" -i 0 2>>"$dir/log/daemons.err"
  wait_for "the OSD" 60 sh -c "ceph -c '$conf' osd stat | grep -q '1 up'"

  radosgw -c "$conf" -n client.rgw 2>>"$dir/log/daemons.err"
  wait_for "the gateway" 60 curl -sf "http://127.0.0.1:$rgw_port/"

  radosgw-admin -c "$conf" user create --uid "$user" --display-name "$user" \
    --access-key "$access_key" --secret-key "$secret_key" >/dev/null
  # A key of the same user that may only read.
  radosgw-admin -c "$conf" subuser create --uid "$user" --subuser "$user:reader" --access read \
    --key-type s3 --access-key "$readonly_access_key" --secret-key "$readonly_secret_key" >/dev/null
  # A bucket without a body or query: curl's own signer is right for this one request.
  curl -sf -X PUT --aws-sigv4 "aws:amz:us-east-1:s3" --user "$access_key:$secret_key" \
    -H "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" \
    "http://127.0.0.1:$rgw_port/$bucket" >/dev/null

  cat >>"$dir/env" <<EOF
export VELMORA_TEST_S3_ENDPOINT=http://127.0.0.1:$rgw_port
export VELMORA_TEST_S3_REGION=us-east-1
export VELMORA_TEST_S3_BUCKET=$bucket
export VELMORA_TEST_S3_ACCESS_KEY=$access_key
export VELMORA_TEST_S3_SECRET_KEY=$secret_key
export VELMORA_TEST_S3_READONLY_ACCESS_KEY=$readonly_access_key
export VELMORA_TEST_S3_READONLY_SECRET_KEY=$readonly_secret_key
EOF
}

launch_moto() {
  moto_port=$(free_port)
  # Parts as small as the tests make them.
  S3_UPLOAD_PART_MIN_SIZE=1 moto_server -H 127.0.0.1 -p "$moto_port" >"$dir/log/moto.log" 2>&1 &
  echo $! >"$dir/run/moto.pid"
}

finish_moto() {
  local port=$moto_port
  wait_for "moto_server" 30 curl -sf "http://127.0.0.1:$port/"
  # No authentication: any signature is taken.
  curl -sf -X PUT "http://127.0.0.1:$port/$bucket" >/dev/null
  echo "export VELMORA_TEST_MOTO_ENDPOINT=http://127.0.0.1:$port" >>"$dir/env"
}

start() {
  stop
  mkdir -p "$dir"/{run,log}
  : >"$dir/env"
  local moto=false
  if command -v moto_server >/dev/null; then
    moto=true
    launch_moto
  else
    echo "storage-servers.sh: moto_server is not installed; its tests will be skipped" >&2
  fi
  start_rgw
  if $moto; then finish_moto; fi
}

case "$command" in
start) start ;;
stop) stop ;;
*)
  echo "usage: storage-servers.sh start|stop DIR" >&2
  exit 2
  ;;
esac
