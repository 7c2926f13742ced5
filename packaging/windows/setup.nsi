; The Windows setup of Druvanta: a per-user install (no elevation) into
; %LOCALAPPDATA%\Programs\Druvanta with an uninstall entry under HKCU, built by scripts/windows-setup.
;
; Defines (makensis -D...):
;   VERSION      the project version
;   IDENTIFIER   the application identifier (the uninstall entry's key, the web data folder)
;   BIN_DIR      the Windows build's programs: druvanta-cli.exe, and druvanta.exe once the window
;                is built; the window, its Start-menu entry and the druvanta: links are part of
;                the setup exactly when BIN_DIR holds druvanta.exe
;   LICENSE_DIR  the licence texts of the libraries linked into the programs (*.txt)
;   ICON         the setup's icon
;   OUT_FILE     the setup to write
;
; Command line: /S silent; /NOPATH leaves PATH alone; /D=DIR another folder (for a first install:
; an upgrade goes where the installed version is).
; The uninstaller: /S silent; /PURGE also removes the installed runtime and engine builds and the
; window's web data. Exit code 2: a Druvanta program of the install is running, nothing changed.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

!if /FileExists "${BIN_DIR}/druvanta.exe"
  !define WITH_WINDOW
!endif

!define PRODUCT "Druvanta"
!define PUBLISHER "Druvanta"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SCHEME_KEY "Software\Classes\druvanta"
!define ENVIRONMENT_KEY "Environment"
!define WEBVIEW2_CLIENT_KEY "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://developer.microsoft.com/microsoft-edge/webview2/"
!define EXIT_RUNNING 2

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} Uninstall"
OutFile "${OUT_FILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

Page components
Page instfiles
UninstPage components
UninstPage instfiles

Var pathEntryAdded

; ---------------------------------------------------------------------------------------------
; Helpers shared by the setup and the uninstaller.

; A program of the install that runs cannot be opened for writing (Windows and Wine refuse a
; running image): asks the user to close it, or in silent mode exits with EXIT_RUNNING before
; anything changed.
!macro DEFINE_ENSURE_NOT_RUNNING PREFIX
Function ${PREFIX}EnsureNotRunning
  Push $0
  Push $1
  retry:
  StrCpy $1 ""
  ${If} ${FileExists} "$INSTDIR\druvanta.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\druvanta.exe" a
    ${If} ${Errors}
      StrCpy $1 "druvanta.exe"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
  ${If} $1 == ""
  ${AndIf} ${FileExists} "$INSTDIR\druvanta-cli.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\druvanta-cli.exe" a
    ${If} ${Errors}
      StrCpy $1 "druvanta-cli.exe"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
  ${If} $1 != ""
    ${If} ${Silent}
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "$1 is running from $INSTDIR.$\r$\n$\r$\nClose Druvanta (and stop druvanta-cli), then choose Retry." \
      IDRETRY retry
    SetErrorLevel ${EXIT_RUNNING}
    Quit
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro DEFINE_ENSURE_NOT_RUNNING ""
!insertmacro DEFINE_ENSURE_NOT_RUNNING "un."

; The user's Path under HKCU\Environment, read with its type so that a REG_EXPAND_SZ stays one.
; Clobbers $5 to $9. Out: $R0 the value ("" when missing), $R1 its type (REG_EXPAND_SZ = 2 when missing), $R2 "ok",
; or "too long" when the value does not fit NSIS's strings (then it must not be rewritten).
!macro DEFINE_READ_USER_PATH PREFIX
Function ${PREFIX}ReadUserPath
  StrCpy $R0 ""
  StrCpy $R1 2
  StrCpy $R2 "ok"
  System::Call 'advapi32::RegOpenKeyExW(p 0x80000001, w "${ENVIRONMENT_KEY}", i 0, i 0x20019, *p .r8) i .r9'
  ${If} $9 == 0
    System::Call 'advapi32::RegQueryValueExW(p r8, w "Path", p 0, *i .r7, p 0, *i 0 r6) i .r9'
    ${If} $9 == 0
      ; Bytes to characters, plus the entry and the separators the edit adds.
      IntOp $6 $6 / 2
      StrLen $5 "$INSTDIR"
      IntOp $6 $6 + $5
      IntOp $6 $6 + 4
      ${If} $6 >= ${NSIS_MAX_STRLEN}
        StrCpy $R2 "too long"
      ${ElseIf} $7 == 1
      ${OrIf} $7 == 2
        StrCpy $R1 $7
        ReadRegStr $R0 HKCU "${ENVIRONMENT_KEY}" "Path"
      ${Else}
        StrCpy $R2 "not a string"
      ${EndIf}
    ${EndIf}
    System::Call 'advapi32::RegCloseKey(p r8)'
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DEFINE_READ_USER_PATH ""
!insertmacro DEFINE_READ_USER_PATH "un."

; Writes $R0 as the user's Path with type $R1 (an empty value is deleted) and tells running
; programs (Explorer) that the environment changed.
!macro DEFINE_WRITE_USER_PATH PREFIX
Function ${PREFIX}WriteUserPath
  ${If} $R0 == ""
    DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
  ${ElseIf} $R1 == 1
    WriteRegStr HKCU "${ENVIRONMENT_KEY}" "Path" $R0
  ${Else}
    WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" $R0
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd
!macroend
!insertmacro DEFINE_WRITE_USER_PATH ""
!insertmacro DEFINE_WRITE_USER_PATH "un."

; Whether ";$R0;" holds the entry $INSTDIR (with or without a trailing backslash, any case):
; $R3 is the position of the match, -1 when there is none, $R4 the length matched.
!macro DEFINE_FIND_PATH_ENTRY PREFIX
Function ${PREFIX}FindPathEntry
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $R3 -1
  StrCpy $0 ";$R0;"
  StrLen $1 $0
  ${ForEach} $2 0 1 + 1
    ${If} $2 == 0
      StrCpy $3 ";$INSTDIR;"
    ${Else}
      StrCpy $3 ";$INSTDIR\;"
    ${EndIf}
    StrLen $R4 $3
    StrCpy $R5 0
    ${DoWhile} $R5 < $1
      StrCpy $R6 $0 $R4 $R5
      ${If} $R6 == $3
        StrCpy $R3 $R5
        ${Break}
      ${EndIf}
      IntOp $R5 $R5 + 1
    ${Loop}
    ${IfThen} $R3 >= 0 ${|} ${Break} ${|}
  ${Next}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro DEFINE_FIND_PATH_ENTRY ""
!insertmacro DEFINE_FIND_PATH_ENTRY "un."

; ---------------------------------------------------------------------------------------------
; The setup.

Section "-${PRODUCT}" SecProgram
  SectionIn RO
  Call EnsureNotRunning
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}/druvanta-cli.exe"
!ifdef WITH_WINDOW
  File "${BIN_DIR}/druvanta.exe"
!endif
  SetOutPath "$INSTDIR\licenses"
  File "${LICENSE_DIR}/*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef WITH_WINDOW
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\druvanta.exe" "" "$INSTDIR\druvanta.exe" 0
  ; The same four values the window writes at every start, so that links work before it first ran.
  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${IDENTIFIER} protocol"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" "$INSTDIR\druvanta.exe,0"
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\druvanta.exe" "%1"'
  !define DISPLAY_ICON "$INSTDIR\druvanta.exe,0"
!else
  !define DISPLAY_ICON "$INSTDIR\druvanta-cli.exe,0"
!endif

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${DISPLAY_ICON}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

!ifdef WITH_WINDOW
  ; The window needs Microsoft's WebView2 Runtime, which this setup does not bring.
  ReadRegStr $0 HKLM "${WEBVIEW2_CLIENT_KEY}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    SetRegView 32
    ReadRegStr $0 HKLM "${WEBVIEW2_CLIENT_KEY}" "pv"
    SetRegView lastused
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "${WEBVIEW2_CLIENT_KEY}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    DetailPrint "The Microsoft Edge WebView2 Runtime is not installed: get it from ${WEBVIEW2_URL}"
    MessageBox MB_OK|MB_ICONINFORMATION \
      "Druvanta's window needs the Microsoft Edge WebView2 Runtime, which is not installed.$\r$\n$\r$\nGet it from ${WEBVIEW2_URL}$\r$\n$\r$\nDruvanta is installed anyway; its window opens once the runtime is there." \
      /SD IDOK
  ${EndIf}
!endif
SectionEnd

Section "Add druvanta-cli to PATH" SecPath
  Call ReadUserPath
  ${If} $R2 != "ok"
    DetailPrint "PATH left as it is ($R2): add $INSTDIR to it yourself"
    MessageBox MB_OK|MB_ICONINFORMATION "Your PATH could not be changed ($R2). To run druvanta-cli from a terminal, add$\r$\n$INSTDIR$\r$\nto it yourself." /SD IDOK
  ${Else}
    Call FindPathEntry
    ${If} $R3 < 0
      ${If} $R0 == ""
        StrCpy $R0 "$INSTDIR"
      ${Else}
        ; One separator between the old value and the entry, whether the value ended in one or not.
        StrCpy $0 $R0 1 -1
        ${If} $0 == ";"
          StrCpy $R0 "$R0$INSTDIR"
        ${Else}
          StrCpy $R0 "$R0;$INSTDIR"
        ${EndIf}
      ${EndIf}
      Call WriteUserPath
      WriteRegDWORD HKCU "${UNINSTALL_KEY}" "PathEntryAdded" 1
    ${EndIf}
  ${EndIf}
SectionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOPATH" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecPath}
  ${EndIf}
  Call EnsureNotRunning
FunctionEnd

; ---------------------------------------------------------------------------------------------
; The uninstaller: removes what the setup made and leaves everything else.

Section "-un.${PRODUCT}"
  Call un.EnsureNotRunning
  Delete "$INSTDIR\druvanta.exe"
  Delete "$INSTDIR\druvanta-cli.exe"
  Delete "$INSTDIR\licenses\*.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  ; Not recursive: whatever else someone put in the folder stays, and the folder with it.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The druvanta: links only while they still open this install's window.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\druvanta.exe" "%1"'
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}

  ReadRegDWORD $pathEntryAdded HKCU "${UNINSTALL_KEY}" "PathEntryAdded"
  ${If} $pathEntryAdded == 1
    Call un.ReadUserPath
    ${If} $R2 == "ok"
      Call un.FindPathEntry
      ${If} $R3 >= 0
        ; ";$R0;" without the match, then without the separators added around it.
        StrCpy $0 ";$R0;"
        StrCpy $1 $0 $R3
        IntOp $2 $R3 + $R4
        IntOp $2 $2 - 1
        StrCpy $3 $0 "" $2
        StrCpy $0 "$1$3"
        StrCpy $0 $0 "" 1
        StrCpy $0 $0 -1
        StrCpy $R0 $0
        Call un.WriteUserPath
      ${EndIf}
    ${Else}
      DetailPrint "PATH left as it is ($R2): remove $INSTDIR from it yourself"
    ${EndIf}
  ${EndIf}
SectionEnd

Section /o "un.Also remove installed runtime and engine builds and app data" SecPurge
  ; Where the programs keep them: the runtime tree under HOME when set, else the profile; the
  ; window's web data under the local application data.
  ReadEnvStr $0 HOME
  ${If} $0 == ""
    StrCpy $0 "$PROFILE"
  ${EndIf}
  RMDir /r "$0\.druvanta-runtime"
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

; Last: while the entry is there, an uninstall that was cut short can be run again.
Section "-un.Entry"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPurge}
  ${EndIf}
  Call un.EnsureNotRunning
FunctionEnd
