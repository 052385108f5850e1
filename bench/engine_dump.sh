#!/bin/sh
# Digests of engine_dump on the 100 MiB benchmark log and on every fixture log.
#   engine_dump.sh ENGINE_DUMP PYTHON GENLOG LOG DATA_DIR
# The log is generated (genlog.py --mb 100 --seed 7) when LOG does not exist yet.
set -eu
dump=$1 python=$2 genlog=$3 log=$4 data=$5
if [ ! -f "$log" ]; then
  "$python" "$genlog" --mb 100 --seed 7 --out "$log"
fi
echo "$("$dump" "$log") $(basename "$log")"
for f in "$data"/*.log; do
  echo "$("$dump" "$f") $(basename "$f")"
done
