#!/usr/bin/env bash
# Starts Fraymeter on a combat log, as a user starts it:
#
#   scripts/run.sh [--screenshot FILE] [--overlay] [LOG]
#
# Installs what is missing (scripts/setup.sh), builds the Release tree
# (build-release) when it is missing or out of date, and starts the program on
# LOG, or on the bundled sample log. With --screenshot FILE, or on a machine
# without a display, it saves a PNG of the main window once the log is read and
# its newest combat is shown, prints the PNG's path and exits; without a
# display it runs the program under Xvfb. --overlay shows the overlay as well
# (its own PNG beside FILE). The program keeps the settings of these runs in
# build-release/run-settings, apart from those of an installed Fraymeter.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '2,13s/^# \{0,1\}//p' "$0"
  exit "${1:-0}"
}

screenshot=
overlay=false
log=
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot)
      [ $# -ge 2 ] || usage 2
      screenshot=$2
      shift 2
      ;;
    --overlay) overlay=true; shift ;;
    -h|--help) usage 0 ;;
    --) shift; log=${1:-}; break ;;
    -*) echo "run.sh: unknown option $1" >&2; usage 2 ;;
    *) log=$1; shift ;;
  esac
done

# LOG and FILE name files as seen from the caller's folder: resolve them
# before changing to the repository.
if [ -z "$log" ]; then
  log=$(ls "$root"/samples/*.log | head -n 1)
fi
if [ ! -f "$log" ]; then
  echo "run.sh: no such log: $log" >&2
  exit 2
fi
log=$(realpath -- "$log")
if [ -n "$screenshot" ]; then
  screenshot=$(realpath -m -- "$screenshot")
fi
cd "$root"

bash scripts/setup.sh

build=$root/build-release
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DFRAYMETER_BUILD_TESTS=OFF -DFRAYMETER_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fraymeter -j"${FRAYMETER_JOBS:-$(nproc)}" >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "$screenshot" ]; then
  screenshot=$build/fraymeter-screenshot.png
fi

# LOG is opened from the command line; the settings only shape the picture.
settings=$build/run-settings
if [ -n "$screenshot" ]; then
  # A screenshot shows the log with the default settings and the graph on, every time.
  rm -rf "$settings"
fi
mkdir -p "$settings/vuq-ryx"
python3 - "$settings/vuq-ryx/vuq-ryx.conf" "$overlay" "$screenshot" <<'EOF'
import configparser, sys
path, overlay, screenshot = sys.argv[1:]
conf = configparser.RawConfigParser(delimiters=("=",))
conf.optionxform = str
conf.read(path)
if not conf.has_section("General"):
    conf.add_section("General")
general = conf["General"]
if overlay == "true":
    general["overlayShown"] = "true"
if screenshot:
    general["autoCheckForUpdates"] = "false"
    general["graphActivated"] = "true"
    general["overlayShown"] = overlay
with open(path, "w") as out:
    conf.write(out, space_around_delimiters=False)
EOF

export XDG_CONFIG_HOME=$settings
program=("$build/ui/fraymeter" "$log")

if [ -z "$screenshot" ]; then
  exec "${program[@]}"
fi

mkdir -p "$(dirname "$screenshot")"
export FRAYMETER_SCREENSHOT=$screenshot
rm -f "$FRAYMETER_SCREENSHOT"
if [ -n "${DISPLAY:-}" ]; then
  "${program[@]}"
else
  xvfb-run -a -s "-screen 0 1280x800x24" "${program[@]}"
fi
