# Shared by the shell fault tests: an installer made with the build's own
# packaging tool and bootstrap around the measurable setup program.
#   make_installer BIN DIR SIZE OUT.exe
# stages SETUP.LNG (one language, wizard look), BOOT0409.DLL, SETUPNTR.DLL,
# SETUP0409.DLL and a KVSETUP.EXE of SIZE bytes in DIR/stage, then writes
# DIR/package.pkg and OUT.exe.
make_installer() {
  local bin=$1 dir=$2 size=$3 out=$4
  local stage=$dir/stage
  rm -rf "$stage"; mkdir -p "$stage"
  cp "$bin/BOOT0409.DLL" "$bin/SETUPNTR.DLL" "$stage/"
  cp "$bin/SAMPLE0409.DLL" "$stage/SETUP0409.DLL"  # the sample's texts, as the bootstrap names them
  printf '[Language]\r\n0409=English\r\n[Setup]\r\nDefault Language=0409\r\nWizard97=1\r\nProductName=Fault\r\n' \
    > "$stage/SETUP.LNG"
  "$wine_run" "$bin/start_bench.exe" makepayload "$bin/payload_setup.exe" "$size" "$stage/KVSETUP.EXE" || return 1
  (cd "$stage" && "$wine_run" "$bin/qstpack.exe" create -o ../package.pkg \
      SETUP.LNG BOOT0409.DLL SETUPNTR.DLL KVSETUP.EXE SETUP0409.DLL >/dev/null) || return 1
  (cd "$dir" && "$wine_run" "$bin/qstpack.exe" installer -b "$bin/qstboot.exe" -p package.pkg \
      -o "$(basename "$out")" >/dev/null) || return 1
  [ -f "$out" ]
}

# winpath UNIXPATH: the same place as Wine's Z: drive sees it.
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
