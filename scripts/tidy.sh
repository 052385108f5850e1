#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the sources of one or more
# folders (all four by default), with the compile commands of a build folder,
# which is configured first when it has none. Prints every finding once, then
# how many each check found; exits 1 when there is any finding.
#
#   scripts/tidy.sh [build-folder [source-folder...]]    defaults: build engine formula online ui
#
# TIDY_JOBS sets how many files are checked at once (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
[ $# -gt 0 ] && shift
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(engine formula online ui)

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DFRAYMETER_BUILD_BENCH=OFF >/dev/null
fi
# The headers that moc and uic write (ui_*.h) must exist before a file including them is checked.
for folder in "${folders[@]}"; do
  cmake --build "$build" --target "fraymeter_${folder}_autogen" >/dev/null 2>&1 || true
done

# The sources the build compiles, not whatever lies in the folders.
mapfile -t sources < <(python3 - "$build/compile_commands.json" "$PWD" "${folders[@]}" <<'PY'
import json, os, sys
database, root, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
seen = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if os.path.dirname(relative) in folders and relative.endswith(".cpp") and path not in seen:
        seen.add(path)
        print(path)
PY
)
if [ ${#sources[@]} -eq 0 ]; then
  echo "tidy: no sources of ${folders[*]} in $build/compile_commands.json" >&2
  exit 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%s\0' "${sources[@]}" |
  xargs -0 -P "${TIDY_JOBS:-4}" -I{} sh -c \
    'clang-tidy -p "$1" --quiet "$2" >"$3/$(basename "$2").txt" 2>&1 || true' sh "$build" {} "$out"

# A finding in a header shows up once per file that includes it.
cat "$out"/*.txt | grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' | sort -u >"$out/findings" || true
cat "$out/findings"
echo "== findings per check (${#sources[@]} files of ${folders[*]})"
sed -E 's/.*\[([^]]+)\]$/\1/' "$out/findings" | sort | uniq -c | sort -rn
total=$(wc -l <"$out/findings")
echo "== $total findings"
[ "$total" -eq 0 ]
