; Veloriant's installer: puts dsp_veloriant.dll and the companion program,
; veloriant-link.exe, into the Plugins folder of a Winamp installation, a
; Start menu entry for the companion, and leaves an uninstaller beside them
; that takes away exactly what was put there (and the companion's analysis
; cache and settings only when asked). scripts/dist.sh builds it:
;   makensis -DVERSION=1.0.0 -DDLL=<dll> -DLINK=<exe> -DLICENSE=<licence> -DOUTFILE=<exe> veloriant.nsi

!macro RequireDefine name
  !ifndef ${name}
    !error "pass ${name} with -D${name}=... (scripts/dist.sh does)"
  !endif
!macroend
!insertmacro RequireDefine VERSION
!insertmacro RequireDefine DLL
!insertmacro RequireDefine LINK
!insertmacro RequireDefine LICENSE
!insertmacro RequireDefine OUTFILE

Unicode true
SetCompressor /SOLID lzma
; Winamp usually lives under Program Files, which only an administrator may
; write to.
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define MODULE      "dsp_veloriant.dll"
!define UNINSTALLER "uninstall_veloriant.exe"
!define LINK_EXE    "veloriant-link.exe"
!define LINK_MENU   "Veloriant Link.lnk"
; The command-line tempo analyser, beside the companion whose cache it fills.
!define BPM_EXE     "veloriant-bpm.exe"
; The companion keeps its analysis cache and its settings here, per user.
!define LINK_DATA   "Veloriant Link"
; Winamp records its folder as the default value of this key.
!define PLAYER_KEY  "Software\Winamp"
!define PLAYER_EXE  "winamp.exe"
!define UNINST_KEY  "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veloriant"
; Set in the uninstall entry when this installer made the Plugins folder, so
; that the uninstaller removes the folder again (if it is empty by then) and
; otherwise leaves it alone.
!define MADE_PLUGINS_VALUE "VeloriantMadePluginsFolder"

Name "Veloriant ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "Veloriant ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Veloriant"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Veloriant ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "The Veloriant developers, MIT licence"

!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!define MUI_PAGE_HEADER_TEXT "Choose the Winamp folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the Winamp installation to add Veloriant ${VERSION} to."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will put Veloriant into the Plugins folder of the Winamp installation below. To use another installation, click Browse and choose the folder that holds ${PLAYER_EXE}."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Winamp folder"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Veloriant has been put into Winamp's Plugins folder.$\r$\n$\r$\nTo turn it on, start Winamp, open Options > Preferences > Plug-ins > DSP/Effect and select $\"Veloriant$\". Start Veloriant Link from the Start menu to join two or more players into a DJ setup."
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The folder to propose: the one Winamp recorded, else the usual Program Files
; folders; the first of them that holds the player wins. When none does, the
; recorded one (or the usual one) is shown, and the check below refuses it
; until the user picks the right folder.
Function FindPlayer
  ReadRegStr $0 HKCU "${PLAYER_KEY}" ""
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${PLAYER_EXE}"
    StrCpy $INSTDIR $0
  ${ElseIf} ${FileExists} "$PROGRAMFILES\Winamp\${PLAYER_EXE}"
    StrCpy $INSTDIR "$PROGRAMFILES\Winamp"
  ${ElseIf} ${FileExists} "$PROGRAMFILES64\Winamp\${PLAYER_EXE}"
    StrCpy $INSTDIR "$PROGRAMFILES64\Winamp"
  ${ElseIf} $0 != ""
    StrCpy $INSTDIR $0
  ${Else}
    StrCpy $INSTDIR "$PROGRAMFILES\Winamp"
  ${EndIf}
FunctionEnd

Function .onInit
  ; /D= has already set the folder; only without it is there one to find.
  ${If} $INSTDIR == ""
    Call FindPlayer
  ${EndIf}
  ; A silent install has no directory page to refuse a wrong folder on: it
  ; ends here, with a failure exit code and nothing written.
  ${If} ${Silent}
  ${AndIfNot} ${FileExists} "$INSTDIR\${PLAYER_EXE}"
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Function DirectoryLeave
  ${IfNot} ${FileExists} "$INSTDIR\${PLAYER_EXE}"
    MessageBox MB_OK|MB_ICONSTOP "$INSTDIR does not hold Winamp: ${PLAYER_EXE} is not there.$\r$\n$\r$\nChoose the folder Winamp is installed in."
    Abort
  ${EndIf}
FunctionEnd

Section "Veloriant"
  SectionIn RO
  ${If} ${FileExists} "$INSTDIR\Plugins\*.*"
    StrCpy $1 0
  ${Else}
    StrCpy $1 1
  ${EndIf}

  SetOutPath "$INSTDIR\Plugins"
  File "/oname=${MODULE}" "${DLL}"
  File "/oname=${LINK_EXE}" "${LINK}"
  File "/oname=${BPM_EXE}" "${BPM}"
  WriteUninstaller "$INSTDIR\Plugins\${UNINSTALLER}"
  SetShellVarContext current
  CreateShortCut "$SMPROGRAMS\${LINK_MENU}" "$INSTDIR\Plugins\${LINK_EXE}"

  WriteRegStr   HKCU "${UNINST_KEY}" "DisplayName"     "Veloriant ${VERSION} (Winamp plug-in)"
  WriteRegStr   HKCU "${UNINST_KEY}" "DisplayVersion"  "${VERSION}"
  WriteRegStr   HKCU "${UNINST_KEY}" "Publisher"       "The Veloriant developers"
  WriteRegStr   HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr   HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Plugins\${UNINSTALLER}"'
  WriteRegStr   HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Plugins\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "${MADE_PLUGINS_VALUE}" $1
SectionEnd

; The companion's analysis cache and settings go only on request: /REMOVECACHE
; on the command line, or Yes to the question an interactive uninstall asks
; (a silent one answers No).
Var RemoveCache
Function un.onInit
  StrCpy $RemoveCache 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVECACHE" $R1
  ${IfNot} ${Errors}
    StrCpy $RemoveCache 1
  ${EndIf}
FunctionEnd

; The uninstaller sits in the Plugins folder, so $INSTDIR is that folder here.
; plugin.ini beside it holds the user's setting and stays.
Section "Uninstall"
  ReadRegDWORD $1 HKCU "${UNINST_KEY}" "${MADE_PLUGINS_VALUE}"
  Delete "$INSTDIR\${MODULE}"
  Delete "$INSTDIR\${LINK_EXE}"
  Delete "$INSTDIR\${BPM_EXE}"
  Delete "$INSTDIR\${UNINSTALLER}"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${LINK_MENU}"
  ${If} $RemoveCache != 1
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove Veloriant Link's analysis cache and settings?$\r$\n$\r$\nKeep them to find your tracks' tempos at once after a reinstall." /SD IDNO IDNO keep
    StrCpy $RemoveCache 1
    keep:
  ${EndIf}
  ${If} $RemoveCache == 1
    Delete "$APPDATA\${LINK_DATA}\analysis-cache.txt"
    Delete "$APPDATA\${LINK_DATA}\analysis-cache.txt.new"
    Delete "$APPDATA\${LINK_DATA}\analysis-cache.txt.unread*"
    Delete "$APPDATA\${LINK_DATA}\settings.txt"
    Delete "$APPDATA\${LINK_DATA}\settings.txt.new"
    RMDir "$APPDATA\${LINK_DATA}"
  ${EndIf}
  DeleteRegKey HKCU "${UNINST_KEY}"
  ${If} $1 = 1
    RMDir "$INSTDIR"
  ${EndIf}
SectionEnd
