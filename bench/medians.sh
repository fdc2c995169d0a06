# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the whole-process benchmarks: medians of shell commands' wall times.
# measure_medians: sets the array `medians` (ms, one decimal) for the array `commands`, each run
# $runs times after the shell command $clean, with hyperfine where installed (its JSON goes to
# $work; it takes the time of starting the shell off each figure, as a whole process is timed
# without the harness), else with a plain loop (which counts the shell's start and `date`'s: a few
# ms more on each figure).

# Median wall time in ms of a shell command over $runs runs, each after $clean.
median_loop() {
    local times=()
    for _ in $(seq 1 "$runs"); do
        bash -c "$clean"
        local start end
        start=$(date +%s%N)
        bash -c "$1" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }'
}

measure_medians() {
    if command -v hyperfine >/dev/null 2>&1; then
        # Its warnings (outliers, a slow first run) go with its table; its errors still show.
        hyperfine --shell=bash --warmup 3 --runs "$runs" --prepare "$clean" \
            --export-json "$work/hyperfine.json" "${commands[@]}" 2>&1 >/dev/null |
            grep -v -e '^ *$' -e 'Warning: ' >&2 || true
        medians=($(grep -o '"median": *[0-9.e-]*' "$work/hyperfine.json" | awk '{ printf "%.1f\n", $2 * 1000 }'))
    else
        medians=()
        local command
        for command in "${commands[@]}"; do medians+=("$(median_loop "$command")"); done
    fi
}

# write_floor_ms FOLDER: the median ms of writing the files of FOLDER again into as many new files,
# each synced, and the folder synced once (bench/write_floor.cpp, $runs runs): the least time any
# program that puts the same files safely on the disk spends. Uses $build/bench/write_floor when
# built (KV_BUILD_BENCH), else compiles it into $work.
write_floor_ms() {
    local tool="$build/bench/write_floor"
    if [ ! -x "$tool" ]; then
        tool="$work/write_floor"
        [ -x "$tool" ] || c++ -O2 -std=c++20 -o "$tool" "$here/write_floor.cpp"
    fi
    "$tool" "$1" "$runs"
}

# ratio A B: A / B with three decimals ("n/a" when B is 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'; }
