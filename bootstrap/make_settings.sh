#!/bin/sh
# Writes the default settings block: "KVPLS", three zero bytes, 53 01 00 00,
# then zeros up to 1024 bytes. Usage: make_settings.sh OUT
set -e
printf 'KVPLS\000\000\000\123\001\000\000' > "$1"
truncate -s 1024 "$1"
