#!/usr/bin/env bash
# Prints the Debian archive this machine's apt uses for bookworm (the first such source, deb822 or
# one-line form), so the private root comes from wherever the machine's packages come from.
# ZK4_DEBIAN_MIRROR overrides it. Prints nothing when no source is found.
set -euo pipefail
if [[ -n ${ZK4_DEBIAN_MIRROR:-} ]]; then
    echo "$ZK4_DEBIAN_MIRROR"
    exit 0
fi
shopt -s nullglob
for file in /etc/apt/sources.list.d/*.sources; do
    # One stanza per blank-line-separated block: its URIs when its Suites name bookworm itself.
    awk 'BEGIN { RS = ""; FS = "\n" }
         {
             uris = ""; suites = ""
             for (i = 1; i <= NF; i++) {
                 if ($i ~ /^URIs:/) uris = substr($i, 6)
                 if ($i ~ /^Suites:/) suites = " " substr($i, 8) " "
             }
             if (suites ~ / bookworm / && uris != "") { split(uris, u, " "); print u[1]; exit }
         }' "$file"
done | head -n 1 | grep . && exit 0
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    awk '$1 == "deb" && $0 !~ /\[/ && $3 == "bookworm" { print $2; exit }' "$file"
done | head -n 1
