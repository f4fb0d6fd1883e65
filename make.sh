#!/usr/bin/env bash
# Sets up a Debian machine for trel, builds it and runs it.
#   ./make.sh demo            install, build and start the demonstration program
#   ./make.sh test            install, build and run the whole suite (normal, ASan+UBSan, TSan)
#   ./make.sh build           install and build the normal configuration
#   ./make.sh bench           build and run the benchmarks
#   ./make.sh fuzz [SECONDS]  build and run every fuzz target SECONDS each (default 60)
#   ./make.sh format [--check]  apply clang-format to all code (or only check it)
#   ./make.sh docs            build the API reference into build-docs/html (fails on any warning)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  zlib1g-dev libjpeg62-turbo-dev libwmf-dev libexpat1-dev libglib2.0-dev libtiff-dev
  libwebp-dev webp libgif-dev giflib-tools libjxl-dev libjxl-tools
  liblcms2-dev liblcms2-utils icc-profiles-free libexiv2-dev exiv2
  libheif-dev libheif-examples libavif-dev libavif-bin
  qt6-base-dev qt6-tools-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  imagemagick libvips-tools libtiff-tools libpng-tools pngcheck xauth xvfb xdotool openbox strace
  doxygen man-db
  pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest python3-distributed
  python3-dask)
# Peers the benchmarks measure against.
BENCH_PACKAGES=(libopencv-dev libvips-dev libvips-tools libturbojpeg0-dev libimagequant-dev
  python3-pil time parallel)
JOBS=$(nproc)
# CI builds treat warnings as errors; a user's build only shows them.
WERROR=${TREL_WERROR:-$([ -n "${CI:-}" ] && echo ON || echo OFF)}
export TREL_WERROR=$WERROR

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

# configure DIR [cmake options...]
configure() {
  local dir=$1
  shift
  # The Python module is built for (and tested with) the distribution's interpreter.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREL_WERROR="$WERROR" \
    -DPython_EXECUTABLE=/usr/bin/python3 "$@" >/dev/null
}

# build [TARGET...]: the normal configuration, everything or the targets named.
build() {
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  configure build -DTREL_SANITIZE=OFF -DTREL_BUILD_FUZZ=OFF
  cmake --build build -j "$JOBS" "${targets[@]}"
}

build_asan() {
  configure build-asan -DTREL_SANITIZE=ON -DTREL_BUILD_FUZZ=OFF
  cmake --build build-asan -j "$JOBS"
}

# ThreadSanitizer over the tests of the parallel operations, built with clang.
TSAN_TESTS=(test_platform test_geometry test_colors test_effects test_formats)
build_tsan() {
  CC=clang CXX=clang++ configure build-tsan -DTREL_SANITIZE_THREAD=ON -DTREL_BUILD_FUZZ=OFF \
    -DTREL_WITH_QT=OFF
  cmake --build build-tsan -j "$JOBS" --target "${TSAN_TESTS[@]}"
}

run_tsan_tests() {
  echo "== ThreadSanitizer tests in build-tsan"
  local t filter
  for t in "${TSAN_TESTS[@]}"; do
    filter='*'
    # The sanitizer cannot start threads in a child forked from a threaded process.
    [ "$t" = test_platform ] && filter='ThreadCount*:ParallelBands*:Bitmap*:Canvas*:NearestColors.Conversions*-ParallelBandsInAChild*'
    # The 2^24 colours take minutes under the sanitizer and run no threads of their own.
    [ "$t" = test_colors ] && filter='-PlanesOfAllColours*'
    [ "$t" = test_formats ] && filter='CodecThreads*:*ApplicationThreads*'
    TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" \
      "build-tsan/tests/$t" --gtest_brief=1 --gtest_filter="$filter"
  done
}

# The project's C++ files, found without git so that a tarball is checked as well;
# build folders are outputs, not code.
code_files() {
  find . \( -path ./.git -o -path './build*' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
    -print | sort
}

check_format() {
  local files report
  mapfile -t files < <(code_files)
  if [ ${#files[@]} -eq 0 ]; then
    echo "clang-format: no code files found, nothing could be checked" >&2
    return 1
  fi
  # Any failure fails the check: unformatted files, or a clang-format that cannot run.
  if ! report=$(clang-format --dry-run -Werror "${files[@]}" 2>&1); then
    local unformatted
    unformatted=$(echo "$report" | grep -E '^[^ ]+:[0-9]+:[0-9]+: error:' | cut -d: -f1 | sort -u)
    if [ -n "$unformatted" ]; then echo "$unformatted"; else echo "$report" | head -n 5; fi
    echo "clang-format: the check failed (run ./make.sh format for the files above)" >&2
    return 1
  fi
  echo "clang-format: ${#files[@]} files formatted"
}

# The API reference of the public headers, laid out as they are installed (trel/...), with
# <trel/version.h> made from its template. Doxygen's warnings (an undocumented public
# declaration among them) fail the build.
build_docs() {
  echo "== API reference in build-docs/html"
  local version
  version=$(sed -n 's/^project(trel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  local major=${version%%.*} rest=${version#*.}
  rm -rf build-docs
  mkdir -p build-docs/include/trel
  local dir
  for dir in platform core geometry colors formats fileutils effects components; do
    ln -s "../../../$dir" "build-docs/include/trel/$dir"
  done
  sed -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/${rest%%.*}/" \
    -e "s/@PROJECT_VERSION_PATCH@/${rest#*.}/" -e "s/@PROJECT_VERSION@/$version/" \
    cmake/version.h.in >build-docs/include/trel/version.h
  # The umbrella headers and the export macro.
  local header
  for header in include/trel/*.h; do
    ln -s "$PWD/$header" "build-docs/include/trel/$(basename "$header")"
  done
  local status=0
  TREL_VERSION=$version doxygen docs/Doxyfile 2>build-docs/warnings.txt || status=$?
  if [ "$status" -ne 0 ] || [ -s build-docs/warnings.txt ]; then
    # Name the headers as they lie in the source tree, each warning once.
    sed "s|$PWD/build-docs/include/trel/||" build-docs/warnings.txt | awk '!seen[$0]++' >&2
    echo "doxygen: the API reference has warnings (see above)" >&2
    return 1
  fi
  echo "API reference: build-docs/html/index.html"
}

run_tests() {
  local dir=$1
  echo "== tests in $dir"
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 600
}

cmd=${1:-test}
case "$cmd" in
  demo)
    install_packages
    build trellib_DEMO trel_make_samples
    ./build/demo/trel_make_samples build/samples
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display found: start the demo on a desktop, or as: xvfb-run ./make.sh demo" >&2
      exit 1
    fi
    # Open starts in the current folder, so the samples are at hand.
    cd build/samples
    exec ../demo/trellib_DEMO
    ;;
  test)
    install_packages
    check_format
    build_docs
    build
    run_tests build
    build_asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp run_tests build-asan
    build_tsan
    run_tsan_tests
    fuzz/run.sh --smoke
    ;;
  build)
    install_packages
    build
    ;;
  bench)
    install_packages "${BENCH_PACKAGES[@]}"
    configure build-bench -DCMAKE_BUILD_TYPE=Release -DTREL_BUILD_TESTS=OFF -DTREL_BUILD_BENCH=ON
    cmake --build build-bench -j "$JOBS"
    bench/run_all.sh build-bench
    ;;
  fuzz)
    install_packages
    fuzz/run.sh "${2:-60}"
    ;;
  docs)
    PACKAGES=(doxygen)
    install_packages
    build_docs
    ;;
  generated)
    # The README's synopsis of the operations and the Python stub, from the operations table.
    build trel_cli trel_python
    /usr/bin/python3 cli/readme_synopsis.py build/cli/trel README.md
    PYTHONPATH=build/python /usr/bin/python3 -c \
      "import trel._operations as o; print(o.stub_text(), end='')" > python/trel/_operations.pyi
    ;;
  format)
    if [ "${2:-}" = "--check" ]; then
      check_format
    else
      code_files | xargs -r -d '\n' clang-format -i
    fi
    ;;
  *)
    echo "usage: $0 demo|test|build|bench|fuzz [SECONDS]|format [--check]|docs|generated" >&2
    exit 2
    ;;
esac
