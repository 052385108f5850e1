#!/bin/sh
# Digests of engine_dump on the 100 MiB benchmark log and on every fixture log.
#   engine_dump.sh ENGINE_DUMP GENLOG LOG DATA_DIR
# The log is generated (genlog.py --mb 100 --seed 7) when LOG does not exist yet.
set -eu
dump=$1 genlog=$2 log=$3 data=$4
if [ ! -f "$log" ]; then
  python3 "$genlog" --mb 100 --seed 7 --out "$log"
fi
echo "$("$dump" "$log") $(basename "$log")"
for f in "$data"/*.log; do
  echo "$("$dump" "$f") $(basename "$f")"
done
