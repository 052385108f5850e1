#!/bin/sh
# Times awk and engine_bench on the same 100 MiB log, in one run.
#   engine_bench.sh ENGINE_BENCH PYTHON GENLOG LOG [FLAG...]
# The log is generated (genlog.py --mb 100 --seed 7) when LOG does not exist yet.
# Further flags go to engine_bench (for example --no-thp).
set -eu
bench=$1 python=$2 genlog=$3 log=$4
shift 4
if [ ! -f "$log" ]; then
  "$python" "$genlog" --mb 100 --seed 7 --out "$log"
fi
cat "$log" >/dev/null # the same warm page cache for both
start=$(date +%s.%N)
awk -F, '{s+=$11} END{print s}' "$log" >/dev/null
end=$(date +%s.%N)
awk_seconds=$(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.3f", e - s}')
echo "awk seconds $awk_seconds"
"$bench" "$log" --preload --max-mib 300 --append-lines 1000 --probe-lock "$@" | tee /tmp/engine_bench.$$
read_seconds=$(awk 'NR==1{for(i=1;i<NF;i++) if($i=="seconds") print $(i+1)}' /tmp/engine_bench.$$)
rm -f /tmp/engine_bench.$$
echo "read/awk ratio $(awk -v r="$read_seconds" -v a="$awk_seconds" 'BEGIN{if (a > 0) printf "%.2f", r / a; else print "n/a"}')"
