#!/usr/bin/env bash
# Installs what is needed, builds Skarvo in release mode and runs the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -x build/release/Skarvo/skarvo ]; then
  exec build/release/Skarvo/skarvo "$@"
fi
echo "Built the engine and build/release/tools/skarvo-phone/skarvo-phone."
echo "The tray application (build/release/Skarvo/skarvo) is not built yet; this command will run it once it is."
