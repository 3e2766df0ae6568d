; The peer installer for the start-up and size comparison, built on Linux by
; makensis. With /DPAYLOAD=<file> it extracts that file as setup.exe into its
; temporary plug-in folder, starts it and waits for it, silently, as our
; bootstrap does with its setup program. Without PAYLOAD it is the empty
; installer whose size stands beside the bootstrap's.
;   makensis -V1 -DOUTFILE=out.exe [-DPAYLOAD=setup.exe] peer.nsi
Unicode true
SetCompressor zlib
RequestExecutionLevel user
SilentInstall silent
Name "Peer"
OutFile "${OUTFILE}"

Section
!ifdef PAYLOAD
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=setup.exe" "${PAYLOAD}"
  ExecWait '"$PLUGINSDIR\setup.exe"'
  SetOutPath "$TEMP"
!endif
SectionEnd
