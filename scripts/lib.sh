# Shared by the scripts: paths, the two build trees, and a virtual screen plus
# one persistent wineserver for a run, both stopped by process id on exit.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QST_BUILD:-$top/build}
jobs=$(nproc)

export WINEPREFIX=${WINEPREFIX:-$build/wine/prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win32

log() { printf '==> %s\n' "$*"; }

# configure_and_build DIR [cmake args...]
configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    # Ninja where there is one: it compiles a target's sources while the
    # libraries it links are still being made, where make waits for them.
    local generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S "$top" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.configure.log" 2>&1 \
      || { cat "$dir.configure.log"; return 1; }
  fi
  # QST_TARGETS: only these targets (default: all of the tree).
  # shellcheck disable=SC2086
  # The build's own status: the filter's is always 0 (it may print
  # nothing), and pipefail, set here for this function alone, gives the
  # build's when it fails.
  local - status=0
  set -o pipefail
  cmake --build "$dir" -j "$jobs" ${QST_TARGETS:+--target $QST_TARGETS} 2>&1 |
    { grep -vE '^\[ *[0-9]+%\]|^\[[0-9]+/[0-9]+\] |^-- ' || true; } || status=$?
  return "$status"
}

build_linux() { mkdir -p "$build"; configure_and_build "$build/linux"; }
build_asan()  { mkdir -p "$build"; configure_and_build "$build/asan" -DCMAKE_BUILD_TYPE=Debug -DQST_SANITIZE=ON; }
# The fuzz targets and, for their seeds, the programs that write them: all
# that the fuzzing tree is built for (the rest of the code is built and
# tested in the other trees).
fuzz_targets=(archive archive_lean sdk_tree pe_resource pe_rewrite language setup_keys command_line block record)
fuzz_programs() { printf '%s ' archive_fuzz_seeds fuzz_seeds block_fuzz_seeds "${@/%/_fuzz}"; }
build_fuzz()  {
  mkdir -p "$build"
  QST_TARGETS=$(fuzz_programs "${fuzz_targets[@]}") CC=clang CXX=clang++ \
    configure_and_build "$build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQST_FUZZ=ON
}
build_win32() {
  mkdir -p "$build"
  configure_and_build "$build/win32" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel
}

qst_pids=()
stop_session() {
  local pid
  # Wine's services outlive a killed server, one set per session: end them
  # through the server while it still runs.
  [ "${#qst_pids[@]}" -gt 0 ] && timeout 10 wineserver -k 2>/dev/null || true
  for pid in "${qst_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A killed process reports its signal: not a failure of the script.
  for pid in "${qst_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  qst_pids=()
}

# start_session: a free X display with Xvfb and one wineserver kept alive for
# the run; both end when the calling script exits, also on failure.
start_session() { start_display; prepare_prefix; start_server; }

start_display() {
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  qst_pids+=($!)
  export DISPLAY=":$n"
  local i
  for i in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  trap stop_session EXIT
}

# prepare_prefix: creates $WINEPREFIX once per build tree (on the display).
prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [ ! -f "$WINEPREFIX/.qst-ready" ]; then
    log "creating the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1
    wineserver -w
    # Without a window manager Wine waits 2 s when a shown window is destroyed
    # unless its windows are unmanaged.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.qst-ready"
  fi
}

# copy_prefix FROM: $WINEPREFIX made a copy of the ready prefix FROM, whose
# server must not run (a copy is seconds, a new prefix a minute); made again
# when FROM was made again.
copy_prefix() {
  [ -f "$WINEPREFIX/.qst-ready" ] && [ ! "$1/.qst-ready" -nt "$WINEPREFIX/.qst-ready" ] && return 0
  rm -rf "$WINEPREFIX"
  cp -a "$1" "$WINEPREFIX"
}

start_server() {
  wineserver -f -p &
  qst_pids+=($!)
  local sock i
  sock=/tmp/.wine-$(id -u)/$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))/socket
  for i in $(seq 100); do [ -S "$sock" ] && break; sleep 0.05; done
  # Start Wine's own services now, away from any pipe: they outlive the
  # program that starts them and would hold its output pipe open.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# A 64-bit Windows beside the session's 32-bit one, for the tests of 64-bit
# products: the prefix $WINEPREFIX64 (default $build/wine/prefix64),
# created once per build tree, run by the 64-bit loader $wine64 (which
# starts 32-bit programs too) and its own wineserver. The session's
# WINEPREFIX and wineserver are left alone: run64 sets the prefix for one
# command. stop_wine64 ends this server only, by its process id.
wine64=/usr/lib/wine/wine64
wineserver64=/usr/lib/wine/wineserver64
export WINEPREFIX64=${WINEPREFIX64:-$build/wine/prefix64}
qst_pids64=()
run64() { WINEARCH=win64 WINEPREFIX=$WINEPREFIX64 "$wine64" "$@"; }
stop_wine64() {
  local pid
  [ "${#qst_pids64[@]}" -gt 0 ] && WINEPREFIX=$WINEPREFIX64 timeout 10 "$wineserver64" -k 2>/dev/null || true
  for pid in "${qst_pids64[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${qst_pids64[@]}"; do wait "$pid" 2>/dev/null || true; done
  qst_pids64=()
}
# start_wine64: after start_session (its display); the caller stops it with
# stop_wine64 (a trap of its own: stop_session's would end the session's server).
start_wine64() {
  mkdir -p "$(dirname "$WINEPREFIX64")"
  if [ ! -f "$WINEPREFIX64/.qst-ready" ]; then
    log "creating the 64-bit Wine prefix $WINEPREFIX64"
    rm -rf "$WINEPREFIX64"
    run64 wineboot --init >/dev/null 2>&1
    WINEPREFIX=$WINEPREFIX64 "$wineserver64" -w
    run64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    WINEPREFIX=$WINEPREFIX64 "$wineserver64" -w
    touch "$WINEPREFIX64/.qst-ready"
  fi
  WINEPREFIX=$WINEPREFIX64 "$wineserver64" -f -p &
  qst_pids64+=($!)
  run64 cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# wine_tests WORKERS: the Windows tree's tests, WORKERS at a time. Each worker
# has its own display, prefix (a copy of the first) and wineserver, and runs
# its tests one after another; a worker takes the next test not yet taken
# (the slowest first when an earlier run timed them). No two tests share a
# prefix, a server or a screen, all that a test marked to run alone under
# ctest -j changes. Prints a line per test and the output of a failed one;
# fails when a test failed or was not run. The GoogleTest summary lines of
# the programs go to $build/wine-summary.txt.
wine_tests() {
  local workers=$1 run=$build/wine-run w n failed=()
  rm -rf "$run"; mkdir -p "$run/taken"
  (cd "$build/win32" && ctest -N) | sed -n 's/^ *Test *#\([0-9]*\): \(.*\)$/\1 \2/p' >"$run/all"
  local costs=$build/win32/Testing/Temporary/CTestCostData.txt
  if [ -f "$costs" ]; then
    awk 'NR == FNR { if ($0 == "---") done = 1; else if (!done) cost[$1] = $3; next }
         { print (($2 in cost) ? cost[$2] : 1e9), $1 }' "$costs" "$run/all" |
      sort -k1,1gr -k2,2n | cut -d' ' -f2 >"$run/order"
  else
    # Untimed: the shell scripts, which drive whole installs, before the
    # test programs.
    (cd "$build/win32" && ctest -N -V) |
      awk '/^[0-9]+: Test command: [^ ]*\/(ba)?sh /{ print $1 + 0 }' >"$run/order"
    cut -d' ' -f1 "$run/all" >>"$run/order"
  fi

  # The first prefix made (once per tree) and copied before any server runs.
  (start_display; prepare_prefix) || return 1
  local first=$WINEPREFIX
  for ((w = 1; w < workers; w++)); do WINEPREFIX=$first-$w copy_prefix "$first" || return 1; done

  for ((w = 0; w < workers; w++)); do
    (
      qst_pids=()
      [ "$w" -eq 0 ] || export WINEPREFIX=$first-$w
      start_display
      touch "$run/ready-$w"
      start_server
      while read -r n; do
        mkdir "$run/taken/$n" 2>/dev/null || continue
        export QST_WINE_SUMMARY=$run/summary-$n
        (cd "$build/win32" && ctest --output-on-failure -I "$n,$n") >"$run/out-$n" 2>&1 &&
          touch "$run/passed-$n"
        if [ -f "$run/passed-$n" ]; then
          flock "$run/lock" grep -E '^ *[0-9]+/[0-9]+ Test +#' "$run/out-$n" || true
        else
          flock "$run/lock" cat "$run/out-$n"
        fi
      done <"$run/order"
    ) &
    # One display started at a time: each looks for a free one.
    while [ ! -f "$run/ready-$w" ] && kill -0 $! 2>/dev/null; do sleep 0.2; done
  done
  wait

  : >"$build/wine-summary.txt"
  while read -r n name; do
    [ -f "$run/summary-$n" ] && cat "$run/summary-$n" >>"$build/wine-summary.txt"
    if [ ! -d "$run/taken/$n" ]; then failed+=("$name (not run)")
    elif [ ! -f "$run/passed-$n" ]; then failed+=("$name"); fi
  done <"$run/all"
  local total
  total=$(wc -l <"$run/all")
  if [ "${#failed[@]}" -gt 0 ]; then
    log "${#failed[@]} of $total Windows tests failed: ${failed[*]}"
    return 1
  fi
  log "all $total Windows tests passed"
}
