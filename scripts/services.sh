# Headless desktop services for Skarvo's tests: Xvfb, openbox, a tray host, the system D-Bus,
# a session D-Bus with the accessibility bus on it (enabled, as a desktop with assistive
# technologies turned on has it), avahi-daemon (in a network namespace that has only lo, so mDNS stays on this machine) and
# PulseAudio with a null sink. Runs as root without systemd.
#
#   source scripts/services.sh; services_start; trap services_stop EXIT
#
# Every step reuses a service that already answers; services_stop stops only what this shell's
# services_start started (a service found running belongs to someone else and is left alone). Liveness is checked by asking each service, because stopped daemons can linger as
# zombies here and kill -0 still succeeds on them.

SKARVO_SERVICES_STATE=${SKARVO_SERVICES_STATE:-/run/skarvo-ci}   # short: socket paths stay under 108 bytes
SKARVO_SCREEN=${SKARVO_SCREEN:-2560x1440x24}   # bigger than 1080p so a framed full-HD window fits
SKARVO_NETNS=${SKARVO_NETNS:-skarvo-mdns}

_services_wait() {  # _services_wait SECONDS CMD...
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do [ $SECONDS -ge $end ] && return 1; sleep 0.05; done
}

_services_avahi_running() {  # server state 2: host name probed
  local r
  r=$(dbus-send --system --print-reply --dest=org.freedesktop.Avahi / org.freedesktop.Avahi.Server.GetState 2>/dev/null) || return 1
  [[ $r == *"int32 2"* ]]
}

_services_system_bus() {
  dbus-send --system --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId
}

_services_session_bus() {
  dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId
}

_services_a11y_enabled() {
  local r
  r=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled 2>/dev/null) || return 1
  [[ $r == *"boolean true"* ]]
}

SKARVO_SERVICES_STARTED=""

services_start() {
  local state=$SKARVO_SERVICES_STATE
  mkdir -p "$state"; chmod 700 "$state"
  export XDG_RUNTIME_DIR=$state/xdg; mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native

  # X server on the first free display. -s 0 and "xset s off": the default screen saver blanks the
  # screen after 10 minutes and every capture turns black. -noreset: the server would otherwise
  # reset each time its last client leaves (the checks below), and a client connecting meanwhile,
  # such as the window manager, fails to open the display.
  export DISPLAY=":$(cat "$state/display" 2>/dev/null)"
  if ! xdpyinfo >/dev/null 2>&1; then
    rm -f "$state/display"
    Xvfb -displayfd 3 -screen 0 "$SKARVO_SCREEN" -nolisten tcp -s 0 -dpms -noreset \
      3>"$state/display" >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"; SKARVO_SERVICES_STARTED+=" xvfb"
    _services_wait 10 test -s "$state/display" || { echo "Xvfb did not start"; cat "$state/xvfb.log"; return 1; }
    export DISPLAY=":$(cat "$state/display")"
    _services_wait 10 xdpyinfo || { echo "Xvfb does not answer on $DISPLAY"; return 1; }
  fi
  xset s off s noblank

  # openbox gives the EWMH properties and requests (client list, active window, full screen, iconify).
  if ! wmctrl -m >/dev/null 2>&1; then
    openbox --sm-disable >"$state/openbox.log" 2>&1 &
    echo $! >"$state/openbox.pid"; SKARVO_SERVICES_STARTED+=" openbox"
    _services_wait 10 wmctrl -m || { echo "openbox did not start"; return 1; }
    sleep 0.5   # openbox answers a moment before it manages newly mapped windows
  fi

  # An XEmbed tray host, so the tray icon has somewhere to live.
  if ! xwininfo -name panel >/dev/null 2>&1; then
    trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
      >"$state/trayer.log" 2>&1 &
    echo $! >"$state/trayer.pid"; SKARVO_SERVICES_STARTED+=" trayer"
    _services_wait 10 xwininfo -name panel || echo "warning: the tray host did not come up"
  fi

  if ! _services_system_bus >/dev/null 2>&1; then
    mkdir -p /run/dbus; rm -f /run/dbus/pid /run/dbus/system_bus_socket
    dbus-daemon --system --fork --print-pid=3 3>"$state/sysbus.pid"; SKARVO_SERVICES_STARTED+=" sysbus"
    _services_wait 5 _services_system_bus || { echo "the system bus did not start"; return 1; }
  fi

  # avahi-daemon in a namespace with only lo: clients reach it through the system bus socket,
  # and no mDNS packet leaves the machine.
  if ! _services_avahi_running; then
    ip netns add "$SKARVO_NETNS" 2>/dev/null || true
    ip netns exec "$SKARVO_NETNS" ip link set lo up
    cat >"$state/avahi-daemon.conf" <<'CONF'
[server]
host-name=skarvo-ci
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
CONF
    rm -f /run/avahi-daemon/pid
    ip netns exec "$SKARVO_NETNS" avahi-daemon -f "$state/avahi-daemon.conf" -D
    SKARVO_SERVICES_STARTED+=" avahi"
    _services_wait 10 _services_avahi_running || { echo "avahi-daemon did not start"; return 1; }
  fi

  # PulseAudio with one null sink; its monitor is the loopback capture source.
  if ! pactl info >/dev/null 2>&1; then
    cat >"$state/skarvo.pa" <<'CONF'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=skarvo_sink rate=48000 sink_properties=device.description=SkarvoSink
set-default-sink skarvo_sink
set-default-source skarvo_sink.monitor
CONF
    pulseaudio -n -F "$state/skarvo.pa" --daemonize=yes --exit-idle-time=-1 \
      --log-target=file:"$state/pulse.log"
    SKARVO_SERVICES_STARTED+=" pulse"
    _services_wait 10 pactl info || { echo "pulseaudio did not start"; return 1; }
  fi

  # A session bus of our own, with no service directories: nothing on it starts by activation,
  # so a test that stops the accessibility bus finds it stopped. The accessibility bus launcher
  # runs on it with assistive technologies turned on (IsEnabled), so GTK and Qt applications
  # expose their menus.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$state/session_bus
  if ! _services_session_bus >/dev/null 2>&1; then
    rm -f "$state/session_bus"
    cat >"$state/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$state/session_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$state/session.conf" --fork --print-pid=3 3>"$state/sessionbus.pid"
    SKARVO_SERVICES_STARTED+=" sessionbus"
    _services_wait 5 _services_session_bus || { echo "the session bus did not start"; return 1; }
  fi
  if ! _services_a11y_enabled; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$state/a11y.log" 2>&1 &
    echo $! >"$state/a11y.pid"; SKARVO_SERVICES_STARTED+=" a11y"
    _services_wait 10 _services_a11y_enabled || { echo "the accessibility bus did not start"; cat "$state/a11y.log"; return 1; }
  fi

  echo "export DISPLAY=$DISPLAY XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR PULSE_SERVER=$PULSE_SERVER" \
    "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS" >"$state/env"
}

_services_started() { [[ " $SKARVO_SERVICES_STARTED " == *" $1 "* ]]; }

services_stop() {
  local state=$SKARVO_SERVICES_STATE f
  if _services_started pulse && [ -f "$state/xdg/pulse/pid" ]; then
    kill "$(cat "$state/xdg/pulse/pid")" 2>/dev/null || true
  fi
  if _services_started avahi; then
    avahi-daemon -k 2>/dev/null || true
    ip netns del "$SKARVO_NETNS" 2>/dev/null || true
  fi
  if _services_started a11y; then
    kill "$(cat "$state/a11y.pid")" 2>/dev/null || true
    rm -f "$state/a11y.pid"
  fi
  if _services_started sessionbus; then
    kill "$(cat "$state/sessionbus.pid")" 2>/dev/null || true
    rm -f "$state/sessionbus.pid"
  fi
  if _services_started sysbus; then
    kill "$(cat "$state/sysbus.pid")" 2>/dev/null || true
    rm -f /run/dbus/pid "$state/sysbus.pid"
  fi
  for f in trayer openbox xvfb; do
    if _services_started $f; then
      kill "$(cat "$state/$f.pid")" 2>/dev/null || true
      rm -f "$state/$f.pid"
    fi
  done
  SKARVO_SERVICES_STARTED=""
  return 0
}
