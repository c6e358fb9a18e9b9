; SPDX-FileCopyrightText: 2026 The tmconsole developers
; SPDX-License-Identifier: GPL-3.0-or-later

; The Windows installer: the GPL shown first, the programs in the staging folder
; under Program Files, the console in the Start menu as 调试软件, an uninstaller
; and its entry in Apps & features. (UTF-8 with a byte-order mark, which makensis needs to read it so.) windows.sh gives:
;   /DVERSION=1.0 /DSTAGE=folder /DFILES=files.nsh /DREMOVE=remove.nsh /DOUTFILE=setup.exe
; FILES installs the staging folder's files, REMOVE deletes exactly those, so the
; uninstaller never removes what it did not bring.
Unicode true
; 64-bit: the programs are, and a 32-bit installer does not run where Windows
; (or Wine) has no 32-bit side.
Target amd64-unicode
SetCompressor /SOLID lzma

!define APPNAME "tmconsole"
!define MENU_ENTRY "$SMPROGRAMS\调试软件.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APPNAME}"

Name "${APPNAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APPNAME}"
RequestExecutionLevel admin

; The programs' licence before anything is installed; the other parts' licences
; are in the folder, where THIRD-PARTY.txt names them and says where each one's
; source is. The GPL asks no acceptance to run a program: Next, not I Agree.
LicenseData "${STAGE}\licences\GPL-3.txt"
LicenseText "tmconsole is free software under the GNU GPL, version 3 or later. THIRD-PARTY.txt in its folder names each part and its licence." "Next >"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
    SetRegView 64
    SetOutPath "$INSTDIR"
    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; For every user of the machine, as the folder under Program Files is.
    SetShellVarContext all
    IfFileExists "$INSTDIR\tmconsole.exe" 0 +2
        CreateShortCut "${MENU_ENTRY}" "$INSTDIR\tmconsole.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APPNAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetRegView 64
    SetShellVarContext all
    Delete "${MENU_ENTRY}"
    !include "${REMOVE}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
