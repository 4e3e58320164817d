#!/usr/bin/env bash
# Sets up the machine, builds Lumidor and starts it.
#
#   bash tools/run.sh          the demo: a simulated CM11A on a pseudo-terminal and a small demo
#                              house, with settings of its own under build/demo (yours stay as
#                              they are)
#   bash tools/run.sh --own    your own settings and controller (for a CM11A attached to this
#                              computer); further arguments go to Lumidor
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash tools/setup-debian.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build/release -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release -DLUMIDOR_BUILD_TESTS=OFF -DLUMIDOR_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"

if [[ "${1:-}" == "--own" ]]; then
    shift
    exec build/release/src/app/lumidor "$@"
fi

# The demo: everything lives under build/demo.
demo=$root/build/demo
mkdir -p "$demo/config/Lumidor" "$demo/data/Lumidor" "$demo/runtime"
chmod 700 "$demo/runtime"
port=$demo/cm11a
input=$demo/sim.in
[[ -p $input ]] || { rm -f "$input"; mkfifo "$input"; }
# Keep the simulator's input open, so that it runs until Lumidor ends; write lines such as
# "A1 On" to $input to make the controller hear them.
exec 3<>"$input"
build/release/tools/lumidor-sim --link "$port" <&3 >"$demo/sim.log" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e $port ]] && break; sleep 0.1; done
[[ -e $port ]] || { echo "The controller simulator did not start; see $demo/sim.log" >&2; exit 1; }

settings=$demo/config/Lumidor/Lumidor.ini
if [[ ! -f $settings ]]; then
    printf '[General]\nSerialv2=1\n' >"$settings"
    chmod 600 "$settings"
fi
# The program's own panel colours are one light green for on and off alike; the demo lights the
# panels of switched-on units up in yellow (colours are $BBGGRR), as a user may choose.
if ! grep -q '^\[Colors\]' "$settings"; then
    printf '\n[Colors]\nBackground%%20on=%d\n' $((0xA0ECFF)) >>"$settings"
fi
# The simulator's port, whatever an earlier demo wrote.
grep -v '^Com%20port=' "$settings" >"$settings.new" || true
sed -i "/^\[General\]/a Com%20port=$port" "$settings.new"
mv "$settings.new" "$settings"
house=$demo/data/Lumidor/demo-house.x10
[[ -f $house ]] || cp tools/demo/demo-house.x10 "$house"

echo "Lumidor demo: simulated CM11A on $port; type 'echo \"A1 On\" > $input' to make it hear A1 On."
XDG_CONFIG_HOME=$demo/config XDG_DATA_HOME=$demo/data XDG_RUNTIME_DIR=$demo/runtime \
    build/release/src/app/lumidor "$house" "$@"
