#!/usr/bin/env bash
# Where a silent install's time goes, from the setup program's own log
# (/v<log> of one run, each line timestamped to the millisecond): starting
# (the log's first line to "installing into": the bootstrap's lines, when it
# shares the log, and the setup program's reading of the package), before
# the first file (the checks, the folders and the journal), writing (the
# first file to the last written into the staging folder), committing (the
# moves into place) and registering (the uninstaller, its record,
# shortcuts and entry); given the install's wall time in seconds, also the
# rest (the program's start before its first line, and its exit).
#   bench/install_phases.sh LOG [WALL_SECONDS]
# Prints one line; nothing, with status 1, when the log lacks a phase.
set -euo pipefail
log=$1
wall=${2:-}
tr -d '\r' <"$log" | awk -v wall="$wall" '
  function ms(time,   t) {
    split(time, t, /[:.]/)
    return ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4]
  }
  $2 !~ /^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]$/ { next }
  {
    now = ms($2)
    if (begun == "") begun = now
    if (now < begun) now += 86400000  # past midnight
  }
  / installing into / && into == "" { into = now }
  / writing / && writing == "" { writing = now }
  / written: / { written = now }
  / result -?[0-9]+: / && written != "" && result == "" { result = now }
  / installed$/ { installed = now }
  END {
    if (into == "" || writing == "" || written == "" || result == "" || installed == "") exit 1
    printf "starting %.2f s, before the first file %.2f s, writing %.2f s, committing %.2f s, registering %.2f s",
      (into - begun) / 1000, (writing - into) / 1000, (written - writing) / 1000, (result - written) / 1000,
      (installed - result) / 1000
    if (wall != "") printf ", the rest %.2f s", wall - (installed - begun) / 1000
    printf "\n"
  }'
