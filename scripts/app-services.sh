#!/usr/bin/env bash
# The desktop services the application's tests run against:
# - a private D-Bus bus with no activatable services, standing in for both the
#   session bus and the system bus (the tests put their own notification server
#   and login manager on it);
# - PulseAudio with the null sinks "speaker" and "micfeed" and the source
#   "fakemic" (the monitor of micfeed), the defaults set to speaker and fakemic;
# - an X server (Xvfb) on a free display, for the application's real windows
#   and tray;
# - the desktop's accessibility bus (at-spi-bus-launcher, which names it on
#   the session bus as org.a11y.Bus) with the registry on it, where a screen
#   reader finds the applications. It reports accessibility off, so only a
#   program started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 joins it.
#
#   scripts/app-services.sh start DIR   starts them in DIR (stopping and wiping
#                                       what DIR held) and writes DIR/env, the
#                                       shell assignments that reach them
#   scripts/app-services.sh stop DIR    stops what DIR's pid files name, removes DIR
#
# Every path is under DIR, so several checkouts can test at once.
set -Eeuo pipefail
# shellcheck source=scripts/pidfiles.sh
source "$(dirname "$0")/pidfiles.sh"

command=${1:?usage: app-services.sh start|stop DIR}
dir=${2:?usage: app-services.sh start|stop DIR}
trap 'failed_step app-services.sh "$BASH_COMMAND"' ERR

stop() {
  [[ -d "$dir" ]] || return 0
  stop_pidfiles "$dir/run"
  rm -rf "$dir"
}

wait_for() {
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "app-services.sh: $what did not come up; logs in $dir/log" >&2
  return 1
}

start_bus() {
  cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <pidfile>$dir/run/dbus.pid</pidfile>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$dir/bus.conf" --fork >"$dir/log/dbus.out" 2>&1
  wait_for "the bus" dbus-send --bus="unix:path=$dir/bus" --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId
}

start_pulse() {
  cat >"$dir/pulse.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse/native
load-module module-null-sink sink_name=speaker
load-module module-null-sink sink_name=micfeed
load-module module-remap-source master=micfeed.monitor source_name=fakemic
set-default-sink speaker
set-default-source fakemic
EOF
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
    setsid pulseaudio -n -F "$dir/pulse.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    >"$dir/log/pulse.out" 2>&1 </dev/null &
  echo $! >"$dir/run/pulse.pid"
  wait_for "PulseAudio" env PULSE_SERVER="unix:$dir/pulse/native" pactl info
}

start_x() {
  # -noreset: otherwise the server resets whenever its last client leaves, and a test that connects during the
  # reset is refused.
  setsid Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 3>"$dir/display" \
    >"$dir/log/xvfb.out" 2>&1 </dev/null &
  echo $! >"$dir/run/xvfb.pid"
  # The server writes its display number once it accepts clients.
  wait_for "Xvfb" test -s "$dir/display"
}

# name_owned BUS NAME: whether a program on BUS holds NAME.
name_owned() {
  dbus-send --bus="$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$2" | grep -q true
}

start_accessibility() {
  local launcher=/usr/libexec/at-spi-bus-launcher registry=/usr/libexec/at-spi2-registryd
  local program
  for program in "$launcher" "$registry"; do
    [[ -x "$program" ]] || {
      echo "app-services.sh: $program is missing (scripts/install-deps.sh installs at-spi2-core)" >&2
      return 1
    }
  done
  local session="unix:path=$dir/bus" display
  display=":$(head -n1 "$dir/display")"
  # The launcher puts the accessibility bus's socket in XDG_RUNTIME_DIR.
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" DBUS_SESSION_BUS_ADDRESS="$session" DISPLAY="$display" \
    setsid "$launcher" --launch-immediately >"$dir/log/a11y-bus.out" 2>&1 </dev/null &
  echo $! >"$dir/run/a11y-bus.pid"
  wait_for "the accessibility bus" dbus-send --bus="$session" --print-reply --dest=org.a11y.Bus \
    /org/a11y/bus org.a11y.Bus.GetAddress
  local address
  address=$(dbus-send --bus="$session" --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | tr -d '[:space:]')
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" DBUS_SESSION_BUS_ADDRESS="$session" \
    AT_SPI_BUS_ADDRESS="$address" setsid "$registry" >"$dir/log/a11y-registry.out" 2>&1 </dev/null &
  echo $! >"$dir/run/a11y-registry.pid"
  wait_for "the accessibility registry" name_owned "$address" org.a11y.atspi.Registry
}

case "$command" in
start)
  stop
  mkdir -p "$dir"/{run,log,pulse,home}
  mkdir -m 0700 "$dir/runtime"
  start_bus
  start_pulse
  start_x
  start_accessibility
  cat >"$dir/env" <<EOF
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/bus
export PULSE_SERVER=unix:$dir/pulse/native
export XDG_RUNTIME_DIR=$dir/runtime
export DISPLAY=:$(head -n1 "$dir/display")
EOF
  echo "app-services.sh: the test bus, PulseAudio, Xvfb and the accessibility bus run in $dir"
  ;;
stop) stop ;;
*)
  echo "usage: app-services.sh start|stop DIR" >&2
  exit 2
  ;;
esac
