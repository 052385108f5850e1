#!/bin/sh
# Runs every case of memory_bench, generating its logs into DIR first when
# they are not there yet (never commit them).
#   memory_bench.sh MEMORY_BENCH GENLOG DIR
set -eu
bench=$1 genlog=$2 dir=$3
one="$dir/one-combat.log"
many="$dir/engine-bench-100mb.log"
[ -f "$one" ] || python3 "$genlog" --combats 1 --seconds 20000 --players 10 --seed 5 --out "$one"
[ -f "$many" ] || python3 "$genlog" --mb 100 --seed 7 --out "$many"
"$bench" views "$one"
"$bench" views "$many"
"$bench" small-combats 100000
# Ten logs of 2 to 5 MiB, each replacing the one before and growing in 20 reloads.
files=""
for seed in 1 2 3 4 5 6 7 8 9 10; do
  f="$dir/reload-$seed.log"
  [ -f "$f" ] || python3 "$genlog" --mb $((2 + seed % 4)) --seed "$seed" --out "$f"
  files="$files $f"
done
# shellcheck disable=SC2086
"$bench" reloads 20 $files
for n in 10000 20000 40000 80000; do
  "$bench" shield-join "$n"
done
