#!/usr/bin/env bash
# Runs a command with the services the tests meet as a user would: an X server (Xvfb), a
# private D-Bus session and an unlocked gnome-keyring Secret Service. HOME and
# XDG_RUNTIME_DIR point at fresh temporary folders; everything started here is stopped.
#   tests/support/with-services.sh <command> [args…]
set -euo pipefail

if [ "${TAVORINE_IN_SERVICES:-}" = "1" ]; then
  # Second stage: inside the D-Bus session.
  printf '%s' "tavorine-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  # Wait until the Secret Service answers on the bus.
  for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    sleep 0.1
  done
  exec "$@"
fi

work=$(mktemp -d /tmp/tavorine-test.XXXXXX)
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and tells us its number.
fifo="$work/display"
mkfifo "$fifo"
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp -noreset +extension GLX 4>"$fifo" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 disp <"$fifo" || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }

export DISPLAY=":$disp"
export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/run"
export XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share"
export TAVORINE_TEST_WORK="$work"
export LIBGL_ALWAYS_SOFTWARE=1
unset SSH_AUTH_SOCK
export TAVORINE_IN_SERVICES=1
dbus-run-session -- "$0" "$@"
