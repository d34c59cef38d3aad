#!/bin/bash
# usage: bench/figures.sh [--busy] [--runs N] [--cores LIST] BUILD_DIR BENCH [ARGUMENTS...]
#
# Runs one bench N times (default 3) pinned to two cores (default 0,1), and prints, for every
# number on its RATIO lines, the smallest, middle and largest of the runs. With --busy every
# other core runs a busy loop meanwhile, as a CI machine's are. Each run's output is kept beside
# it (/tmp/figures.BENCH.RUN.txt). bench_window_system, a Google Benchmark program, gets its
# ratios computed here: the listing's and the activation state's medians over the pipelined
# floor's and over the Xlib listing's.
#   bench/figures.sh build/release bench_capture 300 sizes
#   bench/figures.sh --busy build/release bench_tap_to_picture 60
set -u
runs=3 cores=0,1 busy=0
while [ $# -gt 0 ]; do
    case "$1" in
    --busy) busy=1; shift ;;
    --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -lt 2 ]; then
    sed -n '2,12p' "$0" >&2
    exit 2
fi
build=$1 bench=$2
shift 2
program=$(find "$build/bench" -maxdepth 1 -name "$bench" -type f | head -n 1)
[ -x "$program" ] || { echo "figures.sh: $build/bench/$bench is not built" >&2; exit 1; }

loops=()
stop_loops() { [ ${#loops[@]} -gt 0 ] && kill "${loops[@]}" 2>/dev/null; wait 2>/dev/null; }
trap stop_loops EXIT
if [ "$busy" = 1 ]; then
    # A busy loop on each core the bench is not pinned to.
    for core in $(seq 0 $(($(nproc) - 1))); do
        case ",$cores," in *",$core,"*) continue ;; esac
        taskset -c "$core" sh -c 'while :; do :; done' &
        loops+=($!)
    done
fi

extra=()
if [ "$bench" = bench_window_system ]; then
    extra=(--benchmark_repetitions=12 --benchmark_enable_random_interleaving=true
        --benchmark_report_aggregates_only=true --benchmark_min_time=0.3)
fi

outputs=()
for run in $(seq 1 "$runs"); do
    output=/tmp/figures.$bench.$run.txt
    outputs+=("$output")
    echo "== $bench run $run of $runs (cores $cores, other cores $([ "$busy" = 1 ] && echo busy || echo as they are)," \
        "load average $(cut -d' ' -f1-3 /proc/loadavg))" >&2
    taskset -c "$cores" "$program" "$@" "${extra[@]}" >"$output" 2>&1
    status=$?
    [ "$status" = 0 ] || echo "   (exit status $status; see $output)" >&2
    if [ "$bench" = bench_window_system ]; then
        awk '$1 ~ /_median$/ { sub(/_median$/, "", $1); time[$1] = $2 }
             END {
               printf "RATIO listing / pipelined floor %.3f, / Xlib alone %.3f | activation state / pipelined floor %.3f\n",
                 time["BM_ListWindows"] / time["BM_ListWindowsPipelinedFloor"],
                 time["BM_ListWindows"] / time["BM_ListWindowsXlibAlone"],
                 time["BM_ActivationStateOfTheBackmostWindow"] / time["BM_ListWindowsPipelinedFloor"]
             }' "$output" >>"$output"
    fi
done

# Every RATIO line, its numbers by position, across the runs: min / median / max.
echo "== $bench: RATIO lines over $runs runs, min / median / max"
awk '
FNR == 1 { file++ }
/RATIO/ {
    line = $0
    key = FNR ":"   # the same line of each run: outputs print the same lines in the same order
    label = line
    gsub(/-?[0-9]+\.[0-9]+/, "#", label)
    count = 0
    while (match(line, /-?[0-9]+\.[0-9]+/)) {
        count++
        value[label, count, file] = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
    }
    if (!(label in seen)) { seen[label] = 1; order[++labels] = label; numbers[label] = count }
}
END {
    for (l = 1; l <= labels; l++) {
        label = order[l]
        out = label
        for (n = 1; n <= numbers[label]; n++) {
            k = 0
            delete sorted
            for (f = 1; f <= file; f++)
                if ((label, n, f) in value) sorted[++k] = value[label, n, f] + 0
            for (i = 2; i <= k; i++) { v = sorted[i]; j = i - 1; while (j > 0 && sorted[j] > v) { sorted[j + 1] = sorted[j]; j-- } sorted[j + 1] = v }
            text = k == 0 ? "-" : sprintf("%.3f/%.3f/%.3f", sorted[1], sorted[int((k + 1) / 2)], sorted[k])
            sub(/#/, text, out)
        }
        print out
    }
}' "${outputs[@]}"
