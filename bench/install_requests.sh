#!/usr/bin/env bash
# What a silent install asks of the wineserver per file and per folder,
# ours beside NSIS's: counts of the server's requests by kind, which the
# machine's load does not change. Three products of small files are each
# installed three times by both installers with the server tracing
# (WINEDEBUG=+server), the fewest of each kind kept: A, 10 folders of 10
# files; B, 10 folders of 30 files; C, 30 folders of 10 files. Per file is
# (B - A) / 200, per folder (C - A - 200 per file) / 20: what every install
# does once (the process starts, the package's reading, the uninstaller
# and its record) falls out. Kinds of fewer than 0.05 a file or folder on
# both sides are left out. RUNTIME may be an earlier build's runtime
# folder, to count it the same way; QST_KEEP=1 keeps the work folder (the
# trace) and prints each run's total.
# Starts its own Wine session (scripts/lib.sh), whose server's output is
# the trace; do not run it inside another session. About a minute.
#   install_requests.sh QSTPACK [RUNTIME]   (RUNTIME default build/win32/runtime)
set -euo pipefail
tool=$(realpath "$1")
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QST_BUILD:-$top/build}
runtime=$(realpath "${2:-$build/win32/runtime}")
command -v makensis >/dev/null || { echo "install_requests: makensis (the nsis package) is needed" >&2; exit 1; }

work=$(mktemp -d "$([ -w /dev/shm ] && echo /dev/shm || echo /tmp)/install-requests.XXXXXX")
[ -n "${QST_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work"
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

# make_product NAME FOLDERS FILES: FOLDERS folders in two top ones
# (part0/set0, part1/set1, part0/set2...), FILES files of 100 to 2,000
# bytes in each. The same two top folders in every product: the install
# stages and moves each top folder whole, at a cost of its own.
make_product() {
  python3 - "$work/$1" "$2" "$3" <<'EOF'
import os, random, sys
random.seed(7)
top, folders, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for n in range(folders):
    folder = os.path.join(top, "part%d" % (n % 2), "set%d" % n)
    os.makedirs(folder)
    for f in range(files):
        with open(os.path.join(folder, "file%d.dat" % f), "wb") as out:
            out.write(random.randbytes(random.randint(100, 2000)))
EOF
}
make_product A 10 10
make_product B 10 30
make_product C 30 10

for p in A B C; do
  cat > "$p.nsi" <<EOF
Unicode true
SetCompressor zlib
RequestExecutionLevel user
SilentInstall silent
Name "Product"
OutFile "nsis$p.exe"
InstallDir "\$TEMP\\Product"
Section
  SetOutPath "\$INSTDIR"
  File /r "$p/*.*"
  WriteUninstaller "\$INSTDIR\\uninstall.exe"
SectionEnd
Section "Uninstall"
  RMDir /r "\$INSTDIR"
SectionEnd
EOF
  makensis -V1 "$p.nsi" >/dev/null
  # One per run, each its own product, also apart from earlier runs of
  # this script in the same prefix: a second install of a product would
  # first remove the earlier one.
  for run in 1 2 3; do
    "$tool" installer -o "ours$p.$run.exe" --method zlib --runtime "$runtime" --tree "$p=C:\\Program Files\\Product" \
      --name "Product$p$run.${work##*.}" >/dev/null
    cp "nsis$p.exe" "nsis$p.$run.exe"
  done
done

. "$top/scripts/lib.sh"
trace=$work/server.trace
start_session 2>"$trace"

# count NAME: installs with NAME.RUN.exe into a new folder three times and
# writes the requests it caused, one "kind count" a line, to counts.NAME:
# of each kind the fewest of the runs, as what other processes of the
# session ask meanwhile (now and then a whole program's start) only adds.
installs=0
count() {
  local from run
  for run in 1 2 3; do
    from=$(stat -c %s "$trace")
    installs=$((installs + 1))
    # Wine traces nothing for a program whose error output is /dev/null.
    WINEDEBUG=+server wine "$1.$run.exe" /s "/D=$(winpath "$work/installed.$installs")" >/dev/null 2>>"$work/client.err" ||
      { echo "install_requests: $1 failed" >&2; exit 1; }
    sleep 0.5
    tail -c +$((from + 1)) "$trace" |
      awk '/^[0-9a-f]+: [a-z_0-9]+\(/ && !/\) = / { sub(/^[0-9a-f]+: /, ""); sub(/\(.*/, ""); n[$0]++ }
           END { for (k in n) print k, n[k] }' | LC_ALL=C sort >"run$run"
    [ -n "${QST_KEEP:-}" ] && echo "$1 run $run: $(awk '{ n += $2 } END { print n }' "run$run") requests" >&2
  done
  LC_ALL=C join -a1 -a2 -e0 -o 0,1.2,2.2 run1 run2 | LC_ALL=C join -a1 -a2 -e0 -o 0,1.2,1.3,2.2 - run3 |
    awk '{ m = $2 < $3 ? $2 : $3; print $1, (m < $4 ? m : $4) }' >"counts.$1"
}
# The first traced program pays for what the session starts once (its
# services connecting, the keys they read): not counted.
count nsisA
for p in A B C; do count "ours$p"; count "nsis$p"; done

# per SIDE: "kind perfile perfolder" lines, and a total line.
per() {
  LC_ALL=C join -a1 -a2 -e0 -o 0,1.2,2.2 "counts.${1}A" "counts.${1}B" |
    LC_ALL=C join -a1 -a2 -e0 -o 0,1.2,1.3,2.2 - "counts.${1}C" |
    awk '{ f = ($3 - $2) / 200; d = ($4 - $2 - 200 * f) / 20; print $1, f, d }'
}
per ours >per.ours
per nsis >per.nsis
echo "install_requests: wineserver requests per file and per folder (A 10x10, B 10x30, C 30x10 files)"
LC_ALL=C join -a1 -a2 -e0 -o 0,1.2,1.3,2.2,2.3 per.ours per.nsis |
  awk '{ if ($2 >= 0.05 || $2 <= -0.05 || $3 >= 0.05 || $3 <= -0.05 || $4 >= 0.05 || $4 <= -0.05 || $5 >= 0.05 || $5 <= -0.05) {
           printf "%-28s ours %6.2f a file %6.2f a folder   NSIS %6.2f a file %6.2f a folder\n", $1, $2, $3, $4, $5 }
         of += $2; od += $3; nf += $4; nd += $5 }
       END { printf "%-28s ours %6.2f a file %6.2f a folder   NSIS %6.2f a file %6.2f a folder\n", "all", of, od, nf, nd }'
