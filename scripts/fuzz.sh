#!/bin/sh
# make fuzz: builds the fuzz targets of fuzz/ with clang and libFuzzer into
# build-fuzz/ and runs each for FUZZ_SECONDS seconds (60 unless set),
# starting from its checked-in corpus fuzz/corpus/<name>/. New inputs go to
# build-fuzz/findings/<name>/corpus/, crashes, hangs and out-of-memory
# inputs to build-fuzz/findings/<name>/ (crash-*, timeout-*, oom-*).
# FUZZ_TARGETS="scenario control" runs only those. Exit status 1 when any
# target failed.
set -u

cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-$(ls fuzz/*_fuzz.cpp | sed 's|fuzz/\(.*\)_fuzz.cpp|\1|')}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "make fuzz needs clang++ and libFuzzer (Debian: clang libclang-rt-14-dev); not found" >&2
    exit 2
fi
probe=$(mktemp -d)
printf 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    rm -rf "$probe"
    echo "make fuzz needs libFuzzer (Debian: libclang-rt-14-dev); clang++ cannot link it" >&2
    exit 2
fi
rm -rf "$probe"

cmake --preset fuzz >/dev/null || exit 2
for t in $targets; do
    cmake --build build-fuzz --target "${t}_fuzz" || exit 2
done

failed=""
for t in $targets; do
    # Absolute names: some targets work in a directory of their own while
    # an input runs, and a crash is written out from there.
    out=$PWD/build-fuzz/findings/$t
    mkdir -p "$out/corpus"
    echo "== $t: $seconds s"
    # stdout closed: the library's trace lines would drown the fuzzer's.
    if ! "build-fuzz/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=8192 -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$out/" \
        "$out/corpus" "$PWD/fuzz/corpus/$t" >"$out/log.txt" 2>&1; then
        failed="$failed $t"
        grep -E "ERROR|SUMMARY|fuzz check failed|Test unit written" "$out/log.txt" | head -20
    fi
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/log.txt" | tr '\n' ' '
    echo
done

if [ -n "$failed" ]; then
    echo "fuzz targets that failed:$failed (inputs and logs in build-fuzz/findings/)" >&2
    exit 1
fi
echo "no target failed"
