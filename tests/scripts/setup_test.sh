#!/usr/bin/env bash
# scripts/setup.sh with a recorder in place of apt-get and a dpkg-query that finds nothing
# installed: the plain set-up asks for what building and running need and for none of the test
# servers and tools; --tests asks for those too. Usage: bash setup_test.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: $(basename "$0") SOURCE_DIR}
if [ "$(uname -s)" = Darwin ]; then
    echo "SKIPPED: the apt-get set-up is Debian's"
    exit 77
fi

fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
printf '#!/bin/sh\necho "$*" >>"$RECORD"\n' >"$fake/apt-get"
printf '#!/bin/sh\nexit 1\n' >"$fake/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$fake/sudo"
chmod +x "$fake/apt-get" "$fake/dpkg-query" "$fake/sudo"

fail() {
    echo "FAILED: $*"
    exit 1
}

# The packages apt-get was asked to install by `setup.sh ARGS...`.
asked() {
    local record="$fake/record.$#"
    : >"$record"
    RECORD=$record PATH="$fake:$PATH" bash "$source_dir/scripts/setup.sh" "$@" >/dev/null ||
        fail "setup.sh $* failed"
    grep '^install ' "$record" | tr ' ' '\n' | grep -v '^-' | sed 1d
}

plain=$(asked)
with_tests=$(asked --tests)
needed="build-essential cmake pkg-config libsdl2-dev libpipewire-0.3-dev libpulse-dev
        libsoundtouch-dev libsndfile1-dev"
test_only="libgtest-dev libbenchmark-dev clang pulseaudio pulseaudio-utils pipewire
           pipewire-pulse wireplumber tmux sox espeak-ng festival"
for package in $needed; do
    grep -qx "$package" <<<"$plain" || fail "the plain set-up does not install $package"
    grep -qx "$package" <<<"$with_tests" || fail "the set-up for the tests does not install $package"
done
for package in $test_only; do
    grep -qx "$package" <<<"$plain" && fail "the plain set-up installs $package, a test tool"
    grep -qx "$package" <<<"$with_tests" || fail "the set-up for the tests does not install $package"
done
RECORD=/dev/null PATH="$fake:$PATH" bash "$source_dir/scripts/setup.sh" --test >/dev/null 2>&1 &&
    fail "an unknown option was taken"
echo "plain set-up: $(wc -l <<<"$plain") packages; with --tests: $(wc -l <<<"$with_tests")"
