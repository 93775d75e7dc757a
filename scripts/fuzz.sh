#!/usr/bin/env bash
# Builds the fuzz preset and runs every libFuzzer target with its corpus, then prints what each
# run did: executions, executions a second, and the coverage (cov: edges, ft: features) of the
# corpus it leaves.
#
#   scripts/fuzz.sh [SECONDS]        SECONDS per target (default 60)
#
# Each target fuzzes a scratch copy of fuzz/corpus/<target>; afterwards the scratch inputs and the
# committed ones are merged with -merge=1 into a minimal set that keeps every feature, which
# replaces fuzz/corpus/<target> (review and commit it as you would any change). A crash stops that
# target: its reproducer is kept under build/fuzz/runs/<target>/, and the script exits 1.
#
# Settings (environment):
#   FUZZ_TARGETS="logic wire"   the targets to run (default: every fuzz/fuzz_*.cpp)
#   FUZZ_SECONDS_<target>=N     SECONDS for one target, e.g. FUZZ_SECONDS_server=3600
#   FUZZ_RUNS=N                 stop a target after N executions as well (default: time only)
#   FUZZ_WORKERS=N              worker processes per target (libFuzzer -fork; default 1);
#   FUZZ_WORKERS_<target>=N     the same for one target, e.g. FUZZ_WORKERS_server=3
#   FUZZ_MODE=jobs              several workers as independent in-process runs (-jobs) that share
#                               the scratch corpus and split FUZZ_RUNS, instead of -fork: faster
#                               where a target's inputs are slow to load (fork mode reloads a
#                               share of the corpus for every job); executions are summed
#   FUZZ_JOBS=N                 worker processes at once over all targets (default 1: the
#                               targets run in turn); a target starts when its workers fit
#   FUZZ_NICE=N                 niceness of the workers (default 10)
#   FUZZ_MERGE=0                leave fuzz/corpus as it is (the scratch copy stays in the run dir)
#   FUZZ_MERGE_COUNTERS=1       keep an input for every feature (hit counts told apart), not only
#                               for every edge: a larger corpus
#
# Every target runs in a network namespace of its own when the script may make one (root, or
# unshare allowed): fuzz_server sends its reports over loopback, and nothing of a run is to reach
# any other network.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${FUZZ_JOBS:-1}
nice_level=${FUZZ_NICE:-10}
build=$root/build/fuzz
runs_dir=$build/runs

case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

if [[ -n ${FUZZ_TARGETS:-} ]]; then
    read -r -a targets <<<"$FUZZ_TARGETS"
else
    targets=()
    for src in "$root"/fuzz/fuzz_*.cpp; do
        name=$(basename "$src" .cpp)
        targets+=("${name#fuzz_}")
    done
fi

isolate=()
if unshare -n true 2>/dev/null; then
    isolate=(unshare -n bash -c 'ip link set lo up 2>/dev/null || true; exec "$@"' isolate)
else
    echo "note: no private network namespace; fuzz_server's loopback traffic shares this host's" >&2
fi

# Options of one target beyond the common ones.
target_options() {
    case $1 in
    server) echo "-max_len=8192" ;; # several string packets per input
    # Long inputs add little here and cost much: a logic text of a module control is far below a
    # kilobyte, and a list of 15 answers shows every lookup (each walks the list).
    logic) echo "-max_len=1024" ;;
    disco) echo "-max_len=2048" ;;
    *) echo "" ;;
    esac
}

workers_of() {
    local var="FUZZ_WORKERS_$1"
    local n=${!var:-${FUZZ_WORKERS:-1}}
    ((n < 1)) && n=1
    ((n > jobs && jobs >= 1)) && n=$jobs
    echo "$n"
}

# Runs one target: fuzz, merge, measure. Writes its figures to $dir/result.
run_target() {
    local t=$1 workers=$2
    local bin=$build/fuzz/fuzz_$t dir=$runs_dir/$t corpus=$root/fuzz/corpus/$t
    rm -rf "$dir"
    mkdir -p "$dir/scratch" "$dir/artifacts" "$corpus"
    cp -r "$corpus/." "$dir/scratch/" 2>/dev/null || true
    local limit=()
    [[ -n ${FUZZ_RUNS:-} ]] && limit=(-runs="$FUZZ_RUNS")
    local var="FUZZ_SECONDS_$t"
    local seconds=${!var:-$seconds}
    local start end status=0 mode=()
    # One worker runs in-process; more run as libFuzzer's fork mode, which shares the corpus,
    # or as independent in-process jobs over the same corpus directory.
    local jobs_mode=0
    if ((workers > 1)); then
        if [[ ${FUZZ_MODE:-fork} == jobs ]]; then
            jobs_mode=1
            mode=(-jobs="$workers" -workers="$workers")
            [[ -n ${FUZZ_RUNS:-} ]] && limit=(-runs="$(((FUZZ_RUNS + workers - 1) / workers))")
        else
            mode=(-fork="$workers")
        fi
    fi
    start=$(date +%s)
    # shellcheck disable=SC2046
    (cd "$dir" && nice -n "$nice_level" "${isolate[@]}" "$bin" "${mode[@]}" -max_total_time="$seconds" \
        "${limit[@]}" -timeout=20 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
        $(target_options "$t") "$dir/scratch" >"$dir/fuzz.log" 2>&1) || status=$?
    end=$(date +%s)

    # Executions and the coverage reached: the final statistics of an in-process run, the last
    # status line ("#EXECS: cov: C ft: F ...") of a fork-mode parent.
    local line execs runcov runft
    if ((jobs_mode)); then
        # Each job writes fuzz-<n>.log: executions summed, the widest coverage of any job.
        execs=0 runcov=0 runft=0
        local log n c f
        for log in "$dir"/fuzz-*.log; do
            n=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
            execs=$((execs + ${n:-0}))
            line=$(grep -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED)' "$log" | tail -1 || true)
            c=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")
            f=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$line")
            ((${c:-0} > runcov)) && runcov=$c
            ((${f:-0} > runft)) && runft=$f
        done
        cat "$dir"/fuzz-*.log >>"$dir/fuzz.log" 2>/dev/null || true
        line="# cov: $runcov ft: $runft"
    elif ((workers > 1)); then
        line=$(grep -E '^#[0-9]+: cov:' "$dir/fuzz.log" | tail -1 || true)
        execs=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$line")
    else
        line=$(grep -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED)' "$dir/fuzz.log" | tail -1 || true)
        execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$dir/fuzz.log" | tail -1)
    fi
    runcov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$line")
    runft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$line")
    [[ -z $execs ]] && execs=0
    local elapsed=$((end - start))
    ((elapsed < 1)) && elapsed=1

    local crash=-
    if ((status != 0)) || compgen -G "$dir/artifacts/*" >/dev/null; then
        crash=$(find "$dir/artifacts" -type f | head -1)
        [[ -z $crash ]] && crash="exit $status (see $dir/fuzz.log)"
    fi

    local kept=$corpus
    if [[ ${FUZZ_MERGE:-1} != 0 ]]; then
        rm -rf "$dir/merged"
        mkdir -p "$dir/merged"
        # Kept small: a set that reaches every edge (hit counts not told apart) unless
        # FUZZ_MERGE_COUNTERS=1 keeps every feature.
        if (cd "$dir" && "${isolate[@]}" "$bin" -merge=1 -use_counters="${FUZZ_MERGE_COUNTERS:-0}" \
            $(target_options "$t") "$dir/merged" "$corpus" \
            "$dir/scratch" >"$dir/merge.log" 2>&1); then
            rm -rf "$corpus"
            mkdir -p "$corpus"
            cp -r "$dir/merged/." "$corpus/"
        else
            echo "merge of $t failed (see $dir/merge.log); fuzz/corpus/$t left as it was" >&2
        fi
    else
        kept=$dir/scratch
    fi
    # Coverage of what is kept: the target run once over it.
    local init cov ft files kb
    (cd "$dir" && "${isolate[@]}" "$bin" -runs=0 $(target_options "$t") "$kept" >"$dir/cover.log" 2>&1) || true
    init=$(grep -E 'INITED|DONE' "$dir/cover.log" | tail -1 || true)
    cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$init")
    ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$init")
    files=$(find "$kept" -type f | wc -l)
    kb=$(find "$kept" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%d", (s + 1023) / 1024 }')
    printf '%s %s %s %s %s %s %s %s %s %s %s %s\n' "$t" "$workers" "$execs" "$((execs / elapsed))" \
        "${runcov:-?}" "${runft:-?}" "${cov:-?}" "${ft:-?}" "$files" "$kb" "$elapsed" "$crash" >"$dir/result"
    echo "fuzz_$t: $execs executions in $elapsed s" >&2
}

mkdir -p "$runs_dir"
started=$(date -u +%Y-%m-%dT%H:%M:%SZ)
t0=$(date +%s)
declare -A running=() # pid -> workers
free=$jobs
for t in "${targets[@]}"; do
    [[ -x $build/fuzz/fuzz_$t ]] || { echo "no target fuzz_$t" >&2; exit 2; }
    w=$(workers_of "$t")
    while ((free < w)); do
        wait -n || true
        for pid in "${!running[@]}"; do
            if ! kill -0 "$pid" 2>/dev/null; then
                free=$((free + running[$pid]))
                unset "running[$pid]"
            fi
        done
    done
    var="FUZZ_SECONDS_$t"
    echo "fuzz_$t: $w worker(s), ${!var:-$seconds} s${FUZZ_RUNS:+ or $FUZZ_RUNS executions}" >&2
    run_target "$t" "$w" &
    running[$!]=$w
    free=$((free - w))
done
wait

failed=0
echo
echo "fuzzing from $started, $(( $(date +%s) - t0 )) s in all"
# cov and ft: edges and features the run reached; corpus cov and ft: those of the corpus kept.
printf '| %-8s | %7s | %13s | %8s | %5s | %6s | %10s | %9s | %5s | %5s | %7s | %s\n' target workers executions \
    exec/s cov ft "corpus cov" "corpus ft" files KB seconds crash
printf '|%s\n' '----------|---------|---------------|----------|-------|--------|------------|-----------|-------|-------|---------|------'
for t in "${targets[@]}"; do
    if [[ ! -f $runs_dir/$t/result ]]; then
        printf '| %-8s | no result (see %s)\n' "$t" "$runs_dir/$t/fuzz.log"
        failed=1
        continue
    fi
    read -r name workers execs rate runcov runft cov ft files kb elapsed crash <"$runs_dir/$t/result"
    printf '| %-8s | %7s | %13s | %8s | %5s | %6s | %10s | %9s | %5s | %5s | %7s | %s\n' "$name" "$workers" \
        "$execs" "$rate" "$runcov" "$runft" "$cov" "$ft" "$files" "$kb" "$elapsed" "$crash"
    [[ $crash != - ]] && failed=1
done
exit $failed
