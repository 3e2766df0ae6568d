; The benchmarks' product as an NSIS installer, silent, into a folder of
; its own, with an uninstaller that removes that folder. The caller names
;   COMPRESSOR  what SetCompressor takes ("zlib", "/SOLID lzma")
;   OUTFILE     the installer's path
;   SOURCE      the product's folder, whose content goes into the install folder
; as makensis -DNAME=value; paths absolute (makensis works in this file's folder).
!ifndef COMPRESSOR | OUTFILE | SOURCE
  !error "product.nsi needs -DCOMPRESSOR=, -DOUTFILE= and -DSOURCE="
!endif
Unicode true
SetCompressor ${COMPRESSOR}
RequestExecutionLevel user
SilentInstall silent
Name "Product"
OutFile "${OUTFILE}"
InstallDir "$TEMP\Product"
Section
  SetOutPath "$INSTDIR"
  File /r "${SOURCE}/*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
SectionEnd
Section "Uninstall"
  RMDir /r "$INSTDIR"
SectionEnd
