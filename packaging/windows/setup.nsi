; The Windows setup of Druvanta: a per-user install (no elevation) into
; %LOCALAPPDATA%\Programs\Druvanta with an uninstall entry under HKCU, built by scripts/windows-setup.
;
; Defines (makensis -D...):
;   VERSION      the project version
;   IDENTIFIER   the application identifier (the uninstall entry's key, the web data folder)
;   ABOUT_URL    the product's web page, HELP_URL where users get help (the uninstall entry's links)
;   WEBVIEW2_URL the WebView2 Runtime's download page, WEBVIEW2_MINIMUM_VERSION the oldest runtime
;                the window works with (the window's own two values)
;   BIN_DIR      the Windows build's programs: druvanta-cli.exe, and druvanta.exe once the window
;                is built; the window, its Start-menu entry and the druvanta: links are part of
;                the setup exactly when BIN_DIR holds druvanta.exe
;   LICENSE_DIR  the licence texts of the libraries linked into the programs (*.txt)
;   LICENSE_FILE the licence the setup shows (Druvanta's own, naming the texts in LICENSE_DIR)
;   ICON         the setup's icon
;   OUT_FILE     the setup to write
;   STAND_INS    optional: BIN_DIR holds test programs standing in for the real ones; without it
;                the programs' version resources must name VERSION
;   SIGN         optional: a program that signs the file it is given in place (scripts/windows-sign);
;                the uninstaller and the setup are signed with it as they are written
;
; Command line: /S silent; /NOPATH leaves PATH alone; /D=DIR another folder (for a first install:
; an upgrade goes where the installed version is); /ALLOWDOWNGRADE replaces a newer installed
; version, which is otherwise refused with exit code 3; /UPDATE (with /S, as the window starts a
; downloaded update) first waits up to 60 s for the programs of the install to end, and removes the
; pending update once installed. Exit code 2: a Druvanta program of the install is running,
; nothing changed. Only the folder bin, which holds druvanta-cli.exe alone, goes on the user's
; PATH. Without a WebView2 Runtime that the window works with, the finish page says so with a
; button that opens its download page; a silent install writes that line to
; %TEMP%\Druvanta-Setup.log and still ends with 0 (the programs are installed).
; The uninstaller: /S silent; /PURGE also removes the installed runtime and engine builds and the
; window's web data. Its exit code is the result: 0 removed, 2 a Druvanta program of the install
; is running and nothing changed, 1 something could not be removed (the uninstall entry stays, so
; that it can run again). Started without _?=INSTDIR, NSIS's uninstaller runs from a copy of
; itself and ends at once with 0; the uninstall entry's commands therefore name the folder.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include Sections.nsh
!include WinMessages.nsh
!include nsDialogs.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

!if /FileExists "${BIN_DIR}/druvanta.exe"
  !define WITH_WINDOW
!endif

; The programs' version resources name the setup's version, so that a setup never packs the
; programs of another version (STAND_INS: test programs that stand in for them, versions unchecked).
!macro CHECK_PROGRAM_VERSION PROGRAM
  !getdllversion "${BIN_DIR}/${PROGRAM}" PROGRAM_VERSION_
  !if "${PROGRAM_VERSION_1}.${PROGRAM_VERSION_2}.${PROGRAM_VERSION_3}" != "${VERSION}"
    !error "${PROGRAM} is version ${PROGRAM_VERSION_1}.${PROGRAM_VERSION_2}.${PROGRAM_VERSION_3}, the setup ${VERSION}"
  !endif
  !undef PROGRAM_VERSION_1
  !undef PROGRAM_VERSION_2
  !undef PROGRAM_VERSION_3
  !undef PROGRAM_VERSION_4
!macroend
!ifndef STAND_INS
  !insertmacro CHECK_PROGRAM_VERSION druvanta-cli.exe
  !ifdef WITH_WINDOW
    !insertmacro CHECK_PROGRAM_VERSION druvanta.exe
  !endif
!endif

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!define PRODUCT "Druvanta"
!define PUBLISHER "Druvanta"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SCHEME_KEY "Software\Classes\druvanta"
!define ENVIRONMENT_KEY "Environment"
!define EXIT_RUNNING 2
!define EXIT_DOWNGRADE 3

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} Setup"
UninstallCaption "${PRODUCT} Uninstall"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

; The pages. The welcome page says what this run does to what is installed; the folder page only
; for a first install (an upgrade stays where it is); the finish page can start the window.
Var installedVersion ; the version this setup finds installed, "" for a first install
Var welcomeText
!ifdef WITH_WINDOW
  Var finishText      ; the finish page's text: it names the WebView2 Runtime where that is missing
  Var webview2Missing ; 1 when no WebView2 Runtime that the window works with is installed
!endif
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC
!define MUI_WELCOMEPAGE_TEXT "$welcomeText"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFolderOnUpgrade
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!ifdef WITH_WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\druvanta.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "Run Druvanta"
  !define MUI_FINISHPAGE_TEXT_LARGE
  !define MUI_FINISHPAGE_TEXT "$finishText"
  !define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowWebView2OnFinish
!endif
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.HideSpaceRequired
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}"

Var pathEntry       ; the PATH entry the path functions look for, add or remove
Var uninstallFailed ; 1 once a file of the install could not be removed

; ---------------------------------------------------------------------------------------------
; Helpers shared by the setup and the uninstaller.

; A program of the install that runs cannot be opened for writing (Windows and Wine refuse a
; running image): asks the user to close it, or in silent mode exits with EXIT_RUNNING before
; anything changed.
!macro PROGRAM_RUNNING PROGRAM
  ${If} $1 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM}"
    ClearErrors
    FileOpen $0 "$INSTDIR\${PROGRAM}" a
    ${If} ${Errors}
      StrCpy $1 "${PROGRAM}"
    ${Else}
      FileClose $0
    ${EndIf}
  ${EndIf}
!macroend
!macro DEFINE_ENSURE_NOT_RUNNING PREFIX
Function ${PREFIX}EnsureNotRunning
  Push $0
  Push $1
  retry:
  StrCpy $1 ""
  ; The cli where this version puts it, and where versions before 0.3.1 did.
  !insertmacro PROGRAM_RUNNING "druvanta.exe"
  !insertmacro PROGRAM_RUNNING "bin\druvanta-cli.exe"
  !insertmacro PROGRAM_RUNNING "druvanta-cli.exe"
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
      StrLen $5 "$pathEntry"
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

; Whether ";$R0;" holds the entry $pathEntry (with or without a trailing backslash, any case):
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
      StrCpy $3 ";$pathEntry;"
    ${Else}
      StrCpy $3 ";$pathEntry\;"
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

; Takes the entry $pathEntry out of the user's Path, where it is.
!macro DEFINE_REMOVE_PATH_ENTRY PREFIX
Function ${PREFIX}RemovePathEntry
  Call ${PREFIX}ReadUserPath
  ${If} $R2 == "ok"
    Call ${PREFIX}FindPathEntry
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
      Call ${PREFIX}WriteUserPath
    ${EndIf}
  ${Else}
    DetailPrint "PATH left as it is ($R2): remove $pathEntry from it yourself"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro DEFINE_REMOVE_PATH_ENTRY ""
!insertmacro DEFINE_REMOVE_PATH_ENTRY "un."

; ---------------------------------------------------------------------------------------------
; The setup.

Section "-${PRODUCT}" SecProgram
  SectionIn RO
  Call EnsureNotRunning
  ; Versions before 0.3.1 kept the cli beside the window and put the folder itself on Path,
  ; where uninstall.exe is too: the cli moves to bin, and that Path entry goes.
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "PathEntryAdded"
  ${If} $0 == 1
    StrCpy $pathEntry "$INSTDIR"
    Call RemovePathEntry
    DeleteRegValue HKCU "${UNINSTALL_KEY}" "PathEntryAdded"
  ${EndIf}
  Delete "$INSTDIR\druvanta-cli.exe"
  SetOutPath "$INSTDIR\bin"
  File "${BIN_DIR}/druvanta-cli.exe"
  SetOutPath "$INSTDIR"
!ifdef WITH_WINDOW
  File "${BIN_DIR}/druvanta.exe"
!endif
  SetOutPath "$INSTDIR\licenses"
  File "${LICENSE_DIR}/*.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

!ifdef WITH_WINDOW
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\druvanta.exe" "" "$INSTDIR\druvanta.exe" 0
  Call GiveShortcutAppId
  ; The same four values the window writes at every start, so that links work before it first ran.
  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${IDENTIFIER} protocol"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" "$INSTDIR\druvanta.exe,0"
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\druvanta.exe" "%1"'
  !define DISPLAY_ICON "$INSTDIR\druvanta.exe,0"
!else
  !define DISPLAY_ICON "$INSTDIR\bin\druvanta-cli.exe,0"
!endif

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${DISPLAY_ICON}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; _?= last: the uninstaller runs in place, so whoever starts it waits for the result.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_URL}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${HELP_URL}"
  ; The day of this install, YYYYMMDD; an upgrade writes its own.
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, of the whole folder's bytes rounded up (GetSize's own KiB drop each file's remainder).
  ${GetSize} "$INSTDIR" "/S=0B" $0 $1 $2
  IntOp $0 $0 + 1023
  IntOp $0 $0 / 1024
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

SectionEnd

Section "Add druvanta-cli to PATH" SecPath
  StrCpy $pathEntry "$INSTDIR\bin"
  Call ReadUserPath
  ${If} $R2 != "ok"
    DetailPrint "PATH left as it is ($R2): add $pathEntry to it yourself"
    MessageBox MB_OK|MB_ICONINFORMATION "Your PATH could not be changed ($R2). To run druvanta-cli from a terminal, add$\r$\n$pathEntry$\r$\nto it yourself." /SD IDOK
  ${Else}
    Call FindPathEntry
    ${If} $R3 < 0
      ${If} $R0 == ""
        StrCpy $R0 "$pathEntry"
      ${Else}
        ; One separator between the old value and the entry, whether the value ended in one or not.
        StrCpy $0 $R0 1 -1
        ${If} $0 == ";"
          StrCpy $R0 "$R0$pathEntry"
        ${Else}
          StrCpy $R0 "$R0;$pathEntry"
        ${EndIf}
      ${EndIf}
      Call WriteUserPath
      ; The entry the uninstaller takes out again.
      WriteRegStr HKCU "${UNINSTALL_KEY}" "PathEntry" "$pathEntry"
    ${EndIf}
  ${EndIf}
SectionEnd

; ---------------------------------------------------------------------------------------------
; The update the window starts as it closes: "/S /UPDATE", run from the pending update's folder.
; It waits for the programs of the install to end (the window has just closed, the cli may be
; finishing), then upgrades as any setup does and removes the pending update. When a program
; still runs after the wait, the setup ends with EXIT_RUNNING and nothing changed, and the update
; stays pending for the next close.

!define UPDATE_WAIT_SECONDS 60
!define UPDATES_DIR "$LOCALAPPDATA\${IDENTIFIER}\updates"
Var updateMode ; 1 when started with /UPDATE

; Called by .onInit before the running programs are checked.
Function PrepareUpdate
  Push $0
  Push $1
  Push $2
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $updateMode 1
    ; An update keeps the choice of the install it updates: PATH only where it was put there.
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "PathEntry"
    ${If} $1 == ""
      !insertmacro UnselectSection ${SecPath}
    ${EndIf}
    ; Once a second while any program of the install runs, for at most UPDATE_WAIT_SECONDS.
    StrCpy $2 0
    ${Do}
      StrCpy $1 ""
      !insertmacro PROGRAM_RUNNING "druvanta.exe"
      !insertmacro PROGRAM_RUNNING "bin\druvanta-cli.exe"
      !insertmacro PROGRAM_RUNNING "druvanta-cli.exe"
      ${If} $1 == ""
      ${OrIf} $2 >= ${UPDATE_WAIT_SECONDS}
        ${ExitDo}
      ${EndIf}
      Sleep 1000
      IntOp $2 $2 + 1
    ${Loop}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Last: the update is installed, so it is no longer pending. The running setup cannot delete its
; own file; without the record the window deletes it the next time it looks.
Section "-Update done" SecUpdateDone
  ${If} $updateMode == 1
    Delete "${UPDATES_DIR}\pending"
    Delete "$EXEPATH"
  ${EndIf}
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} "Puts the folder bin, which holds druvanta-cli.exe alone, on your PATH, so that druvanta-cli runs in any terminal."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; ---------------------------------------------------------------------------------------------
; The window's identity on the taskbar, and the WebView2 Runtime it needs.

!ifdef WITH_WINDOW
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define E_NOTIMPL -2147467263
!define WEBVIEW2_CLIENTS_KEY "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_CLIENT_STATE_KEY "SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_MISSING_LINE "The Microsoft Edge WebView2 Runtime is not installed: Druvanta's window opens once it is. Get it from ${WEBVIEW2_URL}"

; The Start-menu entry carries the identifier that the window's process sets for itself
; (System.AppUserModel.ID), so that the taskbar groups the window with the entry and pins it as
; one. Through the link's property store; a shell whose links keep none (E_NOTIMPL on reading it
; back) gets the property as the link format stores it, one data block appended to the file.
; Clobbers $R8 and $R9.
Function GiveShortcutAppId
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $5 1 ; the result so far: no link object
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
    ${If} $1 P<> 0
    ${AndIf} $2 P<> 0
      ${IPersistFile::Load} $1 '("${SHORTCUT}",${STGM_READWRITE}).r5'
      System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
      System::Call '*(&w${NSIS_MAX_STRLEN} "${IDENTIFIER}")p.r6'
      System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,p $6)p.r4'
      ${If} $5 = 0
        ${IPropertyStore::SetValue} $2 '($3,$4).r5'
      ${EndIf}
      ${If} $5 = 0
        ${IPropertyStore::Commit} $2 '().r5'
      ${EndIf}
      ${If} $5 = 0
        ${IPersistFile::Save} $1 '("${SHORTCUT}",1).r5'
      ${EndIf}
      System::Free $6
      System::Free $4
      System::Free $3
    ${EndIf}
    !insertmacro ComHlpr_SafeRelease $2
    !insertmacro ComHlpr_SafeRelease $1
    ${IUnknown::Release} $0 ""
  ${EndIf}
  ${If} $5 = 0
    Call ReadShortcutAppId
    StrCpy $5 $R8
    ${If} $5 = ${E_NOTIMPL}
      Call AppendShortcutAppIdBlock
      StrCpy $5 0
    ${ElseIf} $5 = 0
    ${AndIf} $R9 != "${IDENTIFIER}"
      StrCpy $5 1
    ${EndIf}
  ${EndIf}
  ${If} $5 <> 0
    DetailPrint "The Start-menu entry has no AppUserModelID (result $5): Druvanta's window shows on the taskbar apart from it"
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The entry's System.AppUserModel.ID as a fresh link object reads it from the file. Out: $R8 the
; result of reading it (0, or the shell's error), $R9 the value ("" when there is none).
Function ReadShortcutAppId
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $R9 ""
  StrCpy $R8 1
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
    ${If} $1 P<> 0
    ${AndIf} $2 P<> 0
      ${IPersistFile::Load} $1 '("${SHORTCUT}",${STGM_READ}).R8'
      ${If} $R8 = 0
        System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
        System::Call '*${SYSSTRUCT_PROPVARIANT}p.r4'
        ${IPropertyStore::GetValue} $2 '($3,$4).R8'
        ${If} $R8 = 0
          System::Call '*$4(&i2.r0,&i6,p.r3)'
          ${If} $0 = ${VT_LPWSTR}
            System::Call 'kernel32::lstrcpynW(w .R9, p r3, i ${NSIS_MAX_STRLEN})'
          ${EndIf}
          System::Call 'ole32::PropVariantClear(p r4)'
        ${EndIf}
        System::Free $4
      ${EndIf}
    ${EndIf}
    !insertmacro ComHlpr_SafeRelease $2
    !insertmacro ComHlpr_SafeRelease $1
    ${IUnknown::Release} $0 ""
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

!macro WRITE_DWORD HANDLE VALUE
  IntOp $R0 ${VALUE} & 0xFF
  FileWriteByte ${HANDLE} $R0
  IntOp $R0 ${VALUE} >> 8
  IntOp $R0 $R0 & 0xFF
  FileWriteByte ${HANDLE} $R0
  IntOp $R0 ${VALUE} >> 16
  IntOp $R0 $R0 & 0xFF
  FileWriteByte ${HANDLE} $R0
  IntOp $R0 ${VALUE} >> 24
  IntOp $R0 $R0 & 0xFF
  FileWriteByte ${HANDLE} $R0
!macroend

; The link's PropertyStoreDataBlock (0xA0000009) holding one serialized property storage of
; PKEY_AppUserModel_ID's format with value 5 as VT_LPWSTR, put before the link's terminal block.
; The file's last four bytes must be that terminal block (zero); otherwise it stays as it is.
Function AppendShortcutAppIdBlock
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $R0
  Push $R1
  ClearErrors
  FileOpen $0 "${SHORTCUT}" a
  ${IfNot} ${Errors}
    FileSeek $0 -4 END
    StrCpy $1 0
    ${ForEach} $2 1 4 + 1
      FileReadByte $0 $3
      IntOp $1 $1 | $3
    ${Next}
    ${If} $1 = 0
      ; Characters with the terminating null, padded to whole four bytes.
      StrLen $1 "${IDENTIFIER}"
      IntOp $1 $1 + 1
      IntOp $2 $1 * 2
      IntOp $3 $2 % 4
      ${IfThen} $3 <> 0 ${|} IntOp $3 4 - $3 ${|}
      ; The value: size, id, reserved byte, type and padding, length, characters, padding.
      IntOp $4 17 + $2
      IntOp $4 $4 + $3
      FileSeek $0 -4 END
      ; The block: size, signature, the storage and the end of the storages (40 + the value).
      IntOp $R1 $4 + 40
      !insertmacro WRITE_DWORD $0 $R1
      !insertmacro WRITE_DWORD $0 0xA0000009
      ; The storage: size, version, format, the value and the end of the values (28 + the value).
      IntOp $R1 $4 + 28
      !insertmacro WRITE_DWORD $0 $R1
      !insertmacro WRITE_DWORD $0 0x53505331 ; "1SPS"
      ; The format's GUID as stored: its first three fields little-endian.
      !insertmacro WRITE_DWORD $0 0x9F4C2855
      FileWriteWord $0 0x9F79
      FileWriteWord $0 0x4B39
      !insertmacro WRITE_DWORD $0 0xD4E1D0A8
      !insertmacro WRITE_DWORD $0 0xF3D5E12D
      !insertmacro WRITE_DWORD $0 $4
      !insertmacro WRITE_DWORD $0 5
      FileWriteByte $0 0
      FileWriteWord $0 ${VT_LPWSTR}
      FileWriteWord $0 0
      !insertmacro WRITE_DWORD $0 $1
      FileWriteUTF16LE $0 "${IDENTIFIER}"
      FileWriteWord $0 0
      ${ForEach} $2 1 $3 + 1
        FileWriteByte $0 0
      ${Next}
      !insertmacro WRITE_DWORD $0 0 ; the end of the values
      !insertmacro WRITE_DWORD $0 0 ; the end of the storages
      !insertmacro WRITE_DWORD $0 0 ; the link's terminal block
    ${EndIf}
    FileClose $0
  ${EndIf}
  Pop $R1
  Pop $R0
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; $webview2Missing: 1 unless a runtime the window works with is recorded as its loader reads it,
; per machine or per user in the registry's 32-bit view: a version of at least
; WEBVIEW2_MINIMUM_VERSION and the folder that holds it.
!macro FIND_WEBVIEW2_RUNTIME ROOT
  ${If} $webview2Missing == 1
    ReadRegStr $0 ${ROOT} "${WEBVIEW2_CLIENTS_KEY}" "pv"
    ReadRegStr $1 ${ROOT} "${WEBVIEW2_CLIENT_STATE_KEY}" "EBWebView"
    ${If} $0 != ""
    ${AndIf} $1 != ""
      ${VersionCompare} $0 "${WEBVIEW2_MINIMUM_VERSION}" $2
      ${IfThen} $2 != 2 ${|} StrCpy $webview2Missing 0 ${|}
    ${EndIf}
  ${EndIf}
!macroend

; Last of the install: whether the window will open, for the finish page and the log.
Section "-WebView2 Runtime"
  StrCpy $webview2Missing 1
  SetRegView 32
  !insertmacro FIND_WEBVIEW2_RUNTIME HKLM
  !insertmacro FIND_WEBVIEW2_RUNTIME HKCU
  SetRegView default
  ${If} $webview2Missing == 1
    StrCpy $finishText "${PRODUCT} ${VERSION} is installed.$\r$\n$\r$\nIts window needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer. Get it from Microsoft's download page, then start ${PRODUCT}."
    DetailPrint "${WEBVIEW2_MISSING_LINE}"
    ClearErrors
    FileOpen $0 "$TEMP\${PRODUCT}-Setup.log" a
    ${IfNot} ${Errors}
      FileSeek $0 0 END
      FileWrite $0 "${WEBVIEW2_MISSING_LINE}$\r$\n"
      FileClose $0
    ${EndIf}
  ${Else}
    StrCpy $finishText "${PRODUCT} ${VERSION} is installed.$\r$\n$\r$\nClick Finish to close Setup."
  ${EndIf}
SectionEnd

; Where the runtime is missing: "Run Druvanta" unticked (the window would only say the same), and
; a button that opens the runtime's download page.
Function ShowWebView2OnFinish
  ${If} $webview2Missing == 1
    ${NSD_Uncheck} $mui.FinishPage.Run
    ${NSD_CreateButton} 120u 130u 195u 15u "Open the WebView2 Runtime download page"
    Pop $0
    ${NSD_OnClick} $0 OpenWebView2DownloadPage
  ${EndIf}
FunctionEnd

Function OpenWebView2DownloadPage
  Pop $0 ; the button
  ExecShell "open" "${WEBVIEW2_URL}"
FunctionEnd
!endif

Function SkipFolderOnUpgrade
  ${If} $installedVersion != ""
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/NOPATH" $1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SecPath}
  ${EndIf}
  ; An older setup never quietly replaces a newer version: /ALLOWDOWNGRADE says it is meant.
  ReadRegStr $installedVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $installedVersion == ""
    StrCpy $welcomeText "This will install ${PRODUCT} ${VERSION} for you. It needs no administrator rights."
  ${Else}
    ${VersionCompare} "${VERSION}" "$installedVersion" $1
    ${If} $1 == 2
      ClearErrors
      ${GetOptions} $0 "/ALLOWDOWNGRADE" $2
      ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} $installedVersion is installed, which is newer than ${VERSION}. This setup leaves it as it is." /SD IDOK
        SetErrorLevel ${EXIT_DOWNGRADE}
        Quit
      ${EndIf}
      StrCpy $welcomeText "${PRODUCT} $installedVersion is installed; this will replace it with the older ${VERSION}."
    ${ElseIf} $1 == 1
      StrCpy $welcomeText "${PRODUCT} $installedVersion is installed; this will update it to ${VERSION}."
    ${Else}
      StrCpy $welcomeText "${PRODUCT} ${VERSION} is installed; this will install it again."
    ${EndIf}
  ${EndIf}
  Call PrepareUpdate
  Call EnsureNotRunning
FunctionEnd

; ---------------------------------------------------------------------------------------------
; The uninstaller: removes what the setup made and leaves everything else.

Section "-un.${PRODUCT}"
  Call un.EnsureNotRunning
  ClearErrors
  Delete "$INSTDIR\druvanta.exe"
  Delete "$INSTDIR\bin\druvanta-cli.exe"
  Delete "$INSTDIR\licenses\*.txt"
  ; Delete sets the error flag for a file that is there and stays, not for a missing one.
  ${If} ${Errors}
    StrCpy $uninstallFailed 1
    DetailPrint "Some files of $INSTDIR could not be removed: run the uninstaller again once nothing uses them"
  ${EndIf}
  RMDir "$INSTDIR\bin"
  RMDir "$INSTDIR\licenses"
  ${If} $uninstallFailed != 1
    ${If} $EXEDIR == $INSTDIR
      ; Run in place (_?=), it cannot delete its own running file: a copy of it in the temporary
      ; folder does, once this process ended (as NSIS's own copy, it stays there).
      GetTempFileName $0
      Delete $0
      CopyFiles /SILENT "$EXEPATH" "$0.exe"
      System::Call 'kernel32::GetCurrentProcessId() i .r1'
      Exec '"$0.exe" /S /CLEANUP=$1 _?=$INSTDIR'
    ${Else}
      Delete "$INSTDIR\uninstall.exe"
    ${EndIf}
  ${EndIf}
  ; Not recursive: whatever else someone put in the folder stays, and the folder with it.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"

  ; The druvanta: links only while they still open this install's window.
  ReadRegStr $0 HKCU "${SCHEME_KEY}\shell\open\command" ""
  ${If} $0 == '"$INSTDIR\druvanta.exe" "%1"'
    DeleteRegKey HKCU "${SCHEME_KEY}"
  ${EndIf}

  ReadRegStr $pathEntry HKCU "${UNINSTALL_KEY}" "PathEntry"
  ${If} $pathEntry != ""
  ${AndIf} $uninstallFailed != 1
    Call un.RemovePathEntry
  ${EndIf}
SectionEnd

Section /o "un.Remove my data too" SecPurge
  ; Where the programs keep them: the runtime tree under HOME when set, else the profile; the
  ; window's web data under the local application data.
  ReadEnvStr $0 HOME
  ${If} $0 == ""
    StrCpy $0 "$PROFILE"
  ${EndIf}
  RMDir /r "$0\.druvanta-runtime"
  RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
SectionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPurge} "Also removes the runtime and engine builds Druvanta installed and the window's web data. Without it they stay for a later install."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END

; The uninstaller's components page shows no "Space required": removing needs none.
Function un.HideSpaceRequired
  FindWindow $0 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $0 1023
  ShowWindow $1 ${SW_HIDE}
FunctionEnd

; Last: while the entry is there, an uninstall that was cut short can be run again.
Section "-un.Entry"
  ${If} $uninstallFailed == 1
    SetErrorLevel 1
  ${Else}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  ; The copy that removes the uninstaller run in place: waits for it to end, then removes it and
  ; the folder if nothing else is left there.
  ClearErrors
  ${GetOptions} $0 "/CLEANUP=" $1
  ${IfNot} ${Errors}
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 60000) i .r3'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    SetErrorLevel 0
    Quit
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/PURGE" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPurge}
  ${EndIf}
  Call un.EnsureNotRunning
FunctionEnd
