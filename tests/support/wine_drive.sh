# Sourced by the shell tests that give a folder of the host a drive letter
# of the Wine prefix (a small disk, say).
#   claim_drive PREFIX FOLDER: links the first free letter from q to y to
#   FOLDER and sets `letter` to it; false when none is free.
# The link itself is the claim (made only where no entry exists): a test
# running beside this one may be looking for a free letter at the same time.
claim_drive() {
  local l
  letter=
  for l in q r s t u v w x y; do
    if ln -sT "$2" "$1/dosdevices/$l:" 2>/dev/null; then letter=$l; return 0; fi
  done
  return 1
}
