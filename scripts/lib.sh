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
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.configure.log" 2>&1 \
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
    { grep -vE '^\[ *[0-9]+%\]|^-- ' || true; } || status=$?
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
start_session() {
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  qst_pids+=($!)
  export DISPLAY=":$n"
  local i
  for i in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  trap stop_session EXIT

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
  wineserver -f -p &
  qst_pids+=($!)
  local sock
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
