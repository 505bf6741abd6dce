#!/usr/bin/env bash
# The fuzz stage of CI: installs clang's libFuzzer when missing, builds the
# targets and runs each for FUZZ_SECONDS (default 60), half the cores at a
# time. Exits non-zero when a target crashed, hung or the build failed;
# the crashing inputs are left under build-fuzz/artifacts/<target>/.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
cxx="${CXX:-clang++-14}"

has_libfuzzer() {
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
        "$cxx" -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null
}
if ! command -v "$cxx" >/dev/null || ! has_libfuzzer; then
    echo "fuzz: installing clang-14 and its fuzzer runtime"
    export DEBIAN_FRONTEND=noninteractive
    { apt-get install -y clang-14 libclang-rt-14-dev ninja-build >/dev/null 2>&1 ||
        { apt-get update >/dev/null && apt-get install -y clang-14 libclang-rt-14-dev ninja-build >/dev/null; }; } ||
        { echo "fuzz: cannot install clang-14" >&2; exit 2; }
    has_libfuzzer || { echo "fuzz: $cxx cannot link libFuzzer" >&2; exit 2; }
fi

exec "$here/run.sh" "${FUZZ_SECONDS:-60}"
