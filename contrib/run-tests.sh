#!/usr/bin/env bash
# Installs what is missing, then builds and tests twice:
#   build-asan   GCC with AddressSanitizer and UndefinedBehaviorSanitizer: every
#                test (unit, layer check, functional);
#   build-clang  Clang with the lock annotations checked (-Wthread-safety as
#                errors): the build itself is the check, then its unit tests.
# Exits non-zero when any step or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

./contrib/install-deps.sh

JOBS=$(nproc)
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

step() { # name, command...: runs it and prints how long it took
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "== ${name}: $((SECONDS - start)) s"
}

ASAN_DIR=${BUILD_DIR:-build-asan}
CLANG_DIR=${CLANG_BUILD_DIR:-build-clang}

# Line tables are all a sanitizer's report needs: they compile a fifth faster
# than full debug information, into half the size.
step "configure ${ASAN_DIR}" cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTAVRIN_SANITIZE=ON "${LAUNCHER[@]}"
step "build ${ASAN_DIR}" cmake --build "$ASAN_DIR" -j"$JOBS"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
step "test ${ASAN_DIR}" ctest --test-dir "$ASAN_DIR" -j"$JOBS" --output-on-failure

step "configure ${CLANG_DIR}" cmake -S . -B "$CLANG_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DTAVRIN_THREAD_SAFETY=ON "${LAUNCHER[@]}"
step "build ${CLANG_DIR}" cmake --build "$CLANG_DIR" -j"$JOBS"
# Unit tests only: the layer and functional tests do not depend on the compiler.
step "test ${CLANG_DIR}" ctest --test-dir "$CLANG_DIR" -j"$JOBS" --output-on-failure \
  -E '^(layers|layers_selftest|functional\..*)$'
