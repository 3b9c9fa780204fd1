#!/usr/bin/env bash
# fetch::parse and feed::parse beside libxml2's bare parse and Python's feedparser, in one run:
# the four take turns round after round on one pinned CPU, so load from elsewhere on the
# machine falls on all of them alike. Prints each round's MB/s and the medians with the ratios
# (throughput of ours / throughput of the peer).
#
#   bench/feed_ratios.sh                  ROUNDS=9 CPU=3 bench/feed_ratios.sh
#
# Needs the Release build (cmake --preset bench && cmake --build --preset bench). The feeds are
# the project's test data (TESTDATA overrides). Python's feedparser runs through the driver of the
# peer measurements kept beside the project (../shared/anchors, or ANCHORS) with Debian's
# python3-feedparser; without that folder the comparison with feedparser is skipped.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(dirname "$HERE")"
BENCH="${BENCH:-$ROOT/build/bench/bench/feed_bench}"
TESTDATA="${TESTDATA:-$ROOT/tests/data}"
ANCHORS="${ANCHORS:-$ROOT/../shared/anchors}"
ROUNDS="${ROUNDS:-7}"
CPU="${CPU:-$(($(nproc) - 1))}"

[[ -x "$BENCH" ]] || { echo "no $BENCH: build the bench preset first" >&2; exit 1; }
[[ -f "$TESTDATA/feeds/MANIFEST.tsv" ]] || { echo "no feeds in $TESTDATA" >&2; exit 1; }
PEER="$ANCHORS/feedparser_bench.py"
if [[ ! -f "$PEER" ]]; then
    echo "no $PEER: the peer measurements are not beside the project; feedparser is skipped" >&2
    PEER=""
fi
LIST="$(mktemp)"
trap 'rm -f "$LIST"' EXIT
# The XML feeds: every row of the manifest that xmllint was run on, as the anchors take them.
awk -F'\t' -v R="$TESTDATA" 'NR > 1 && $11 != "-" { print R "/" $1 }' "$TESTDATA/feeds/MANIFEST.tsv" >"$LIST"

pin() { taskset -c "$CPU" "$@"; }

declare -A rate
declare -a xml feed fetch fp
for ((r = 1; r <= ROUNDS; r++)); do
    # Each of ours in a process of its own, in a fresh random order each round, then the peer.
    for name in $(printf '%s\n' LibxmlBareParse FeedParse FetchParse | shuf); do
        # Names carry their minimum time ("FeedParse/min_time:2.000"); column 6 is bytes/s.
        rate[$name]="$(pin "$BENCH" --benchmark_filter="^$name/" --benchmark_format=csv \
            2>/dev/null | awk -F, -v n="\"$name/" 'index($1, n) == 1 { printf "%.2f", $6 / 1e6 }')"
    done
    xml+=("${rate[LibxmlBareParse]}")
    feed+=("${rate[FeedParse]}")
    fetch+=("${rate[FetchParse]}")
    if [[ -n "$PEER" ]]; then
        fp+=("$(REPS=1 pin /usr/bin/python3 "$PEER" "@$LIST" | cut -f3)")
        printf 'round %d: libxml2 %s  feed::parse %s  fetch::parse %s  feedparser %s MB/s\n' \
            "$r" "${xml[-1]}" "${feed[-1]}" "${fetch[-1]}" "${fp[-1]}"
    else
        printf 'round %d: libxml2 %s  feed::parse %s  fetch::parse %s MB/s\n' \
            "$r" "${xml[-1]}" "${feed[-1]}" "${fetch[-1]}"
    fi
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mx="$(median "${xml[@]}")"
mf="$(median "${feed[@]}")"
mt="$(median "${fetch[@]}")"
echo "# $ROUNDS rounds on CPU $CPU, load $(cut -d' ' -f1-3 /proc/loadavg); medians (MB/s of XML):"
printf 'libxml2 bare parse      %8.2f\n' "$mx"
if [[ -n "$PEER" ]]; then
    mp="$(median "${fp[@]}")"
    printf 'feedparser              %8.2f\n' "$mp"
    printf 'feed::parse             %8.2f   %.2fx libxml2   %.1fx feedparser\n' "$mf" \
        "$(echo "$mf / $mx" | bc -l)" "$(echo "$mf / $mp" | bc -l)"
    printf 'fetch::parse            %8.2f   %.2fx libxml2   %.1fx feedparser\n' "$mt" \
        "$(echo "$mt / $mx" | bc -l)" "$(echo "$mt / $mp" | bc -l)"
else
    printf 'feed::parse             %8.2f   %.2fx libxml2\n' "$mf" "$(echo "$mf / $mx" | bc -l)"
    printf 'fetch::parse            %8.2f   %.2fx libxml2\n' "$mt" "$(echo "$mt / $mx" | bc -l)"
fi
