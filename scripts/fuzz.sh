#!/usr/bin/env bash
# Builds the libFuzzer harnesses (fuzz/) with clang in build-fuzz/ and runs each for a bounded time on
# its seed corpus, failing on any finding; then checks that the harness with the planted fault finds it
# within the same time. Usage: scripts/fuzz.sh [seconds per harness, default 30] [harness …]
# A finding is kept as build-fuzz/findings/<harness>-crash-…; see the README for reproducing one.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
seconds=${1:-30}
shift || true

"$root/scripts/setup.sh" "$build" -DZK4_FUZZ=ON -DZK4_WERROR=ON -DCMAKE_CXX_COMPILER=clang++-14

harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
    for path in "$build"/bin/fuzz_*; do
        name=$(basename "$path")
        [[ $name == *_planted ]] || harnesses+=("$name")
    done
fi

mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp
export QT_QPA_PLATFORM=offscreen

# run <harness> <seconds>: one bounded run on a working corpus (new inputs go there, the checked-in seeds
# stay as they are); its output goes to build-fuzz/logs/<harness>.log.
run() {
    local name=$1 time=$2 seeds="$root/fuzz/corpus/${1%_planted}" dict="$root/fuzz/dict/${1%_planted}.dict"
    local work="$build/corpus/$name" args=()
    mkdir -p "$work"
    [[ -f $dict ]] || dict="$root/fuzz/dict/protocol.dict"
    [[ -f $dict ]] && args+=("-dict=$dict")
    "$build/bin/$name" "$work" "$seeds" "${args[@]}" -max_total_time="$time" -timeout=20 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$name-" >"$build/logs/$name.log" 2>&1
}

# Half the machine's cores, one harness on each; ZK4_FUZZ_JOBS says otherwise.
parallel=${ZK4_FUZZ_JOBS:-$(($(nproc) / 2))}
((parallel > 0)) || parallel=1
rm -f "$build"/logs/*.rc
for name in "${harnesses[@]}"; do
    while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
    (if run "$name" "$seconds"; then echo 0; else echo 1; fi >"$build/logs/$name.rc") &
done
wait
failed=()
for name in "${harnesses[@]}"; do
    if [[ $(cat "$build/logs/$name.rc") == 0 ]]; then
        runs=$(grep -o 'number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$' || true)
        echo "fuzz: $name clean (${runs:-?} inputs in $seconds s)"
    else
        failed+=("$name")
        echo "fuzz: $name FOUND A FAULT; the end of $build/logs/$name.log:" >&2
        tail -n 40 "$build/logs/$name.log" >&2
    fi
done

# The planted fault must be found, or the framing harness no longer reaches its reader.
if (($# == 0)); then
    if run fuzz_rpc_framing_planted "$seconds"; then
        failed+=(fuzz_rpc_framing_planted)
        echo "fuzz: the planted framing fault was NOT found within ${seconds} s" >&2
    else
        echo "fuzz: the planted framing fault was found, as it must be ($(ls "$build"/findings/fuzz_rpc_framing_planted-* | head -n 1))"
        rm -f "$build"/findings/fuzz_rpc_framing_planted-*
    fi
fi

if ((${#failed[@]})); then
    echo "fuzz: findings in ${failed[*]}" >&2
    exit 1
fi
