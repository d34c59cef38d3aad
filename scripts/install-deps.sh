#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Skarvo needs.
# Idempotent: when everything is there it only asks dpkg and returns.
set -euo pipefail

PACKAGES="
  build-essential cmake ninja-build ccache mold pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libasio-dev libssl-dev openssl libicu-dev
  libx11-dev libxext-dev libxtst-dev libxcomposite-dev libxfixes-dev libxdamage-dev libxrandr-dev
  libxres-dev libxkbcommon-x11-dev libxss-dev libx11-xcb-dev libxcb-res0-dev
  libavcodec-dev libavutil-dev libswscale-dev libx264-dev libx265-dev libopus-dev libyuv-dev
  libpulse-dev libavahi-client-dev libturbojpeg0-dev libpng-dev libgdk-pixbuf-2.0-dev libglib2.0-dev librsvg2-dev libqrencode-dev qt6-base-dev libqt6svg6
  xvfb xauth x11-utils x11-xserver-utils xdotool wmctrl xclip openbox trayer
  libdbus-1-dev pulseaudio pulseaudio-utils dbus avahi-daemon avahi-utils iproute2
  imagemagick zbar-tools desktop-file-utils xterm python3-xlib ffmpeg
  at-spi2-core libatspi2.0-dev python3-gi gir1.2-gtk-3.0"

missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
