#!/usr/bin/env bash
# Signed installers: an installer signed with osslsigncode and a throw-away
# certificate made here verifies and runs end to end under Wine, with an
# ordinary signature and with one large enough (a certificate with many
# names) to put the package's end record beyond the 8191-byte tail scan.
#   signing_test.sh BIN WINE_RUN
set -u
bin=$1 wine_run=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fixture.sh"

work=$(pwd)/signing
rm -rf "$work"; mkdir -p "$work/temp"
make_installer "$bin" "$work" $((512 * 1024)) "$work/setup.exe" || { echo "FAIL: cannot build the installer"; exit 1; }

status=0
fail() { echo "FAIL: $*"; status=1; }

# Two throw-away signers: a plain one, and one whose certificate carries
# 600 host names (about 14 KB).
names=$(for i in $(seq 600); do printf 'DNS:host%04d.signing.invalid,' "$i"; done)
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throw-away test signer" \
  -keyout "$work/small.key" -out "$work/small.pem" 2>/dev/null || fail "openssl (small)"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Throw-away large signer" \
  -addext "subjectAltName=${names%,}" \
  -keyout "$work/large.key" -out "$work/large.pem" 2>/dev/null || fail "openssl (large)"

unsigned_size=$(stat -c %s "$work/setup.exe")
for kind in small large; do
  signed=$work/signed-$kind.exe
  osslsigncode sign -certs "$work/$kind.pem" -key "$work/$kind.key" -n "Quillstone test" \
    -in "$work/setup.exe" -out "$signed" > "$work/sign-$kind.txt" 2>&1 \
    || { cat "$work/sign-$kind.txt"; fail "osslsigncode sign ($kind)"; continue; }
  osslsigncode verify -CAfile "$work/$kind.pem" -in "$signed" > "$work/verify-$kind.txt" 2>&1 \
    || { cat "$work/verify-$kind.txt"; fail "osslsigncode verify ($kind)"; }
  grown=$(( $(stat -c %s "$signed") - unsigned_size ))
  echo "$kind signature: the file grew by $grown bytes"
  if [ "$kind" = large ] && [ "$grown" -le 8191 ]; then fail "the large signature is only $grown bytes"; fi

  marker=$work/ran-$kind.txt
  rm -f "$marker"
  QST_PAYLOAD_MARKER=$(winpath "$marker") "$wine_run" "$bin/fault_run.exe" "$(winpath "$work/temp")" \
    "$(winpath "$signed")" > "$work/run-$kind.raw" 2>&1
  tr -d '\r' < "$work/run-$kind.raw" > "$work/run-$kind.txt"
  cat "$work/run-$kind.txt"
  grep -q '^exit=0 timedout=0 left=0$' "$work/run-$kind.txt" || fail "the $kind-signed installer did not complete"
  grep -q '^box=' "$work/run-$kind.txt" && fail "the $kind-signed installer showed a message"
  [ -f "$marker" ] || fail "the $kind-signed installer did not start its setup program"
done
[ "$status" -eq 0 ] && echo "PASSED: signed installers"
exit "$status"
