#!/usr/bin/env bash
# Installs what is needed, builds the tray application and the command-line phone (only those two,
# in release mode), installs them under ~/.local (the programs in ~/.local/bin, the desktop entry
# and the icon under ~/.local/share, where the desktop's menu finds them) and runs the tray
# application from there. scripts/test.sh builds and runs everything else.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
prefix="$HOME/.local"
echo "run.sh: building only the tray application and the command-line phone, in release mode (build/release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build build/release -j "$(nproc)" --target skarvo skarvo-phone
cmake --install build/release --component skarvo >/dev/null
echo "run.sh: installed $prefix/bin/skarvo and $prefix/bin/skarvo-phone, with Skarvo's menu entry and icon; starting $prefix/bin/skarvo"
exec "$prefix/bin/skarvo" "$@"
