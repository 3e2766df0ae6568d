; The peer installer for the start-up and size comparison, built on Linux by
; makensis. With /DPAYLOAD=<file> it extracts that file as setup.exe into its
; temporary plug-in folder, starts it and waits for it, silently, as our
; bootstrap does with its setup program. Without PAYLOAD it is the empty
; installer whose size stands beside the bootstrap's. With WINDOW it shows
; its progress page while it works (closing it by itself), as our bootstrap
; shows its progress window.
;   makensis -V1 -DOUTFILE=out.exe [-DPAYLOAD=setup.exe] [-DWINDOW] peer.nsi
Unicode true
SetCompressor zlib
RequestExecutionLevel user
Name "Peer"
OutFile "${OUTFILE}"
!ifdef WINDOW
  Page instfiles
  AutoCloseWindow true
  ShowInstDetails nevershow
!else
  SilentInstall silent
!endif

Section
!ifdef PAYLOAD
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "/oname=setup.exe" "${PAYLOAD}"
  ExecWait '"$PLUGINSDIR\setup.exe"'
  SetOutPath "$TEMP"
!endif
SectionEnd
