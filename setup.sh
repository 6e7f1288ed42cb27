#!/bin/sh
# Rutline set-up on Debian 12.
#   ./setup.sh play [game options]   install what is missing, build, generate the data, start the game
#   ./setup.sh test                  the same set-up, then every test (also under the sanitizers) and the fuzzers
#   ./setup.sh fuzz [seconds]        build and run only the fuzz targets (default 30 s each)
set -eu
cd "$(dirname "$0")"
mode=${1:-play}
[ $# -gt 0 ] && shift

build_pkgs="cmake g++ make pkg-config libode-dev libsdl2-dev libpng-dev zlib1g-dev libgl-dev libgl1-mesa-dri libgtest-dev libbenchmark-dev gzip"
test_pkgs="xvfb xauth xdotool clang libclang-rt-14-dev strace"
jobs=$(nproc 2>/dev/null || echo 4)

install_missing() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "Missing packages:$missing" >&2
      echo "Run this script as root, or install sudo, to install them." >&2
      exit 1
    fi
    sudo=sudo
  fi
  echo "Installing:$missing"
  $sudo apt-get update -qq
  # Through env: sudo drops the caller's environment, and debconf must not ask.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
}

build() { # build DIR [cmake options]
  dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

run_tests() { # run_tests DIR
  # A display for the GL tests; sound tests pick SDL's disk or dummy driver themselves.
  (cd "$1" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest -j"$jobs" --output-on-failure --timeout 900)
}

run_fuzz() { # run_fuzz SECONDS
  build build-fuzz -DRUTLINE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  out=$(mktemp -d)
  pids=""
  for exe in build-fuzz/bin/*_fuzz; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe" _fuzz)
    mkdir -p "$out/$name"
    # Seeds: the hand-written ones and those the fuzz build cut from its generated data.
    seeds=""
    for d in "fuzz/corpus/$name" "build-fuzz/seeds/$name"; do
      if [ -d "$d" ]; then seeds="$seeds $d"; fi
    done
    "$exe" -max_total_time="$1" -rss_limit_mb=2048 -print_final_stats=1 \
      "$out/$name" $seeds >"$out/$name.log" 2>&1 &
    pids="$pids $!:$name"
  done
  status=0
  for p in $pids; do
    if wait "${p%%:*}"; then echo "fuzz ${p#*:}: ok"; else echo "fuzz ${p#*:}: FAILED"; tail -n 40 "$out/${p#*:}.log"; status=1; fi
  done
  rm -rf "$out"
  return $status
}

case "$mode" in
  play)
    install_missing $build_pkgs
    build build
    exec build/dist/rutline "$@"
    ;;
  test)
    install_missing $build_pkgs $test_pkgs
    build build
    run_tests build
    build build-asan -DRUTLINE_SANITIZE=ON -DRUTLINE_BENCH=OFF
    # The suppressions path is quoted for the sanitizers, which split options at blanks, ':' and ','.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=\"$PWD/tests/lsan.supp\"" \
      UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan
    run_fuzz "${FUZZ_SECONDS:-30}"
    echo "all tests passed"
    ;;
  fuzz)
    install_missing $build_pkgs $test_pkgs
    run_fuzz "${1:-30}"
    ;;
  *)
    echo "usage: $0 play|test|fuzz" >&2
    exit 1
    ;;
esac
