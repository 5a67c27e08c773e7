#!/usr/bin/env bash
# Builds the unit and QML tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $TVX_ASAN_BUILD_DIR) and runs them. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TVX_ASAN_BUILD_DIR:-build-asan}
TVX_BUILD_DIR=$BUILD_DIR TVX_CMAKE_ARGS=-DTVX_SANITIZE=ON scripts/build.sh unit_and_qml_tests
# Leaks are checked too (a coroutine frame that is never destroyed shows up as one); nothing
# needs suppressing on Debian 12 with the offscreen and software back ends the tests use.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${TVX_TEST_JOBS:-4}" -R '^(unit|qml)\.'
