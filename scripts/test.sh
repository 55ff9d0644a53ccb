#!/usr/bin/env bash
# Builds everything and runs the whole test suite. With --sanitize it does so in a separate build with
# AddressSanitizer and UndefinedBehaviorSanitizer. Further arguments go to CMake.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
args=()
for arg in "$@"; do
    case "$arg" in
    --sanitize) build="$root/build-sanitize"; args+=(-DZK4_SANITIZE=ON) ;;
    *) args+=("$arg") ;;
    esac
done

"$root/scripts/setup.sh" "$build" "${args[@]}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
