#!/bin/sh
# One combat's read at three sizes, with and without many targets: time per
# line must not grow with the combat. Generates the logs into DIR when they are
# not there yet (never commit them), then reads each once with engine_bench.
#   engine_scaling.sh ENGINE_BENCH PYTHON GENLOG DIR
set -eu
bench=$1 python=$2 genlog=$3 dir=$4
# Seconds of fight for about 250,000, 1,000,000 and 4,000,000 lines.
for spec in "plain 7200 29000 116000" "density 2900 11600 46400"; do
  set -- $spec
  kind=$1
  shift
  for seconds in "$@"; do
    log="$dir/scaling-$kind-$seconds.log"
    extra=""
    [ "$kind" = density ] && extra="--density 10"
    # shellcheck disable=SC2086
    [ -f "$log" ] || "$python" "$genlog" --combats 1 --players 10 --seconds "$seconds" $extra \
      --seed 3 --out "$log"
    line=$("$bench" "$log" --preload --max-mib 300 --probe-lock)
    echo "$kind $seconds s: $line" |
      awk '{ for (i = 1; i < NF; ++i) { if ($i == "lines") l = $(i + 1); if ($i == "seconds") s = $(i + 1) }
             printf "%s us-per-line %.2f\n", $0, s * 1e6 / l }'
  done
done
