; The Windows installer of Lumiq: both builds of the control, Enrolla, the type library and the
; README under Program Files; the installation folder in the machine settings key (both registry
; views, as each build reads its own); the 64-bit control registered through Enrolla's command line
; and the 32-bit one through the 32-bit regsvr32; both unregistered on uninstall.
;
; makensis [-DWITH_X86] -DSOURCE=<folder with the dist layout> -DOUTFILE=<installer.exe> Lumiq.nsi
; Without WITH_X86 the installer carries the 64-bit build only.

Unicode true
!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"

!ifndef SOURCE
  !error "SOURCE must name the folder of the distribution files"
!endif
!ifndef OUTFILE
  !define OUTFILE "Lumiq-2.0-Setup.exe"
!endif

!define PRODUCT "Lumiq"
!define VERSION "2.0.0.0"
!define SETTINGS_KEY "Software\Quenby Solutions\Lumiq2"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumiq2"

Name "${PRODUCT} 2.0"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quenby Solutions\Lumiq2"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Quenby Solutions"
VIAddVersionKey "FileDescription" "Lumiq 2.0 installer"
VIAddVersionKey "LegalCopyright" "Quenby Solutions"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Lumiq 2.0 and Enrolla need 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Lumiq" SecMain
  SetOutPath "$INSTDIR"
  File "${SOURCE}\Enrolla.exe"
  File "${SOURCE}\LumiqAx2.tlb"
  File "${SOURCE}\README.txt"
  SetOutPath "$INSTDIR\Win64"
  File "${SOURCE}\Win64\Lumiq-2.0-x64.dll"
!ifdef WITH_X86
  SetOutPath "$INSTDIR\Win32"
  File "${SOURCE}\Win32\Lumiq-2.0-x86.dll"
!endif

  ; Each build reads the installation folder from its own registry view.
  SetRegView 32
  WriteRegStr HKLM "${SETTINGS_KEY}" "InstallPath" "$INSTDIR"
  SetRegView 64
  WriteRegStr HKLM "${SETTINGS_KEY}" "InstallPath" "$INSTDIR"

  ; Enrolla finds the 64-bit build under InstallPath\Win64 and registers it.
  ExecWait '"$INSTDIR\Enrolla.exe" /register version=2 /autoclose'
!ifdef WITH_X86
  ExecWait '"$WINDIR\SysWOW64\regsvr32.exe" /s "$INSTDIR\Win32\Lumiq-2.0-x86.dll"'
!endif

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} 2.0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Quenby Solutions"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  ExecWait '"$INSTDIR\Enrolla.exe" /unregister version=2 /autoclose'
  ; Present only when the installer carried the 32-bit build.
  IfFileExists "$INSTDIR\Win32\Lumiq-2.0-x86.dll" 0 +2
    ExecWait '"$WINDIR\SysWOW64\regsvr32.exe" /u /s "$INSTDIR\Win32\Lumiq-2.0-x86.dll"'

  Delete "$INSTDIR\Win64\Lumiq-2.0-x64.dll"
  Delete "$INSTDIR\Win32\Lumiq-2.0-x86.dll"
  Delete "$INSTDIR\Enrolla.exe"
  Delete "$INSTDIR\LumiqAx2.tlb"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR\Win64"
  RMDir "$INSTDIR\Win32"
  RMDir "$INSTDIR"

  ; Only the value this installer wrote goes; other settings of the key (log mode) stay.
  SetRegView 32
  DeleteRegValue HKLM "${SETTINGS_KEY}" "InstallPath"
  DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}"
  SetRegView 64
  DeleteRegValue HKLM "${SETTINGS_KEY}" "InstallPath"
  DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
