; The benchmark's peer: an installer made with NSIS that does the setup's job with the same
; payload (files, uninstaller, uninstall entry, context-menu verbs, shortcuts), per user.
;   makensis -DPAYLOAD_DIR=<folder> -DCOMPRESSION=stored|lzma -DOUT_FILE=<exe> -DICON=<ico> peer.nsi
Unicode true
Target amd64-unicode

!if "${COMPRESSION}" == "lzma"
    SetCompressor /SOLID lzma
!else if "${COMPRESSION}" == "stored"
    SetCompress off
!else
    !error "COMPRESSION must be stored or lzma"
!endif

!include LogicLib.nsh
!include FileFunc.nsh

Name "AI Quillsift"
Caption "AI Quillsift Setup"
UninstallCaption "AI Quillsift Setup"
OutFile "${OUT_FILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\AI Quillsift"
ShowInstDetails nevershow
ShowUninstDetails nevershow
AutoCloseWindow true

Page instfiles
UninstPage instfiles

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\AIQuillsift"
!define VERB "shell\AIQuillsift"
!define ASSOC "Software\Classes\SystemFileAssociations"
!define APP "$INSTDIR\AIQuillsift.exe"
!define UNINSTALLER "$INSTDIR\Uninstall AI Quillsift.exe"
!define LINK "AI Quillsift.lnk"
!define URL "https://venmoor.example/ai-quillsift"
!define DESCRIPTION "Find and remove hidden code from ChatGPT text and images"

!macro VERB_WRITE TYPE
    WriteRegStr HKCU "${ASSOC}\${TYPE}\${VERB}" "" "Check with AI Quillsift"
    WriteRegStr HKCU "${ASSOC}\${TYPE}\${VERB}" "Icon" "${APP},0"
    WriteRegStr HKCU "${ASSOC}\${TYPE}\${VERB}\command" "" '"${APP}" "%1"'
!macroend

!macro SHORTCUT PATH
    CreateShortcut "${PATH}" "${APP}" "" "${APP}" 0 SW_SHOWNORMAL "" "${DESCRIPTION}"
!macroend

!define ASSOC_CHANGED "System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'"

Function .onInit
    SetShellVarContext current
    ${IfNot} ${Silent}
        MessageBox MB_OKCANCEL|MB_ICONINFORMATION|MB_TOPMOST "Install AI Quillsift 1.0 for Windows?$\n$\nIt installs just for you (no administrator needed) in:$\n$INSTDIR" IDOK +2
        Abort
    ${EndIf}
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    File "${PAYLOAD_DIR}/AIQuillsift.exe"
    File "${PAYLOAD_DIR}/License Agreement.txt"
    File "${PAYLOAD_DIR}/Read Me.txt"
    File "${PAYLOAD_DIR}/THIRD-PARTY-NOTICES.txt"
    WriteUninstaller "${UNINSTALLER}"

    !insertmacro SHORTCUT "$SMPROGRAMS\${LINK}"
    ${If} ${Silent}
        !insertmacro SHORTCUT "$DESKTOP\${LINK}"
    ${Else}
        MessageBox MB_YESNO|MB_ICONQUESTION|MB_TOPMOST "Put a AI Quillsift shortcut on your desktop?" IDNO +2
        !insertmacro SHORTCUT "$DESKTOP\${LINK}"
    ${EndIf}

    ; Measured with the payload and the uninstaller in place, as the setup does.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "AI Quillsift"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "1.0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Venmoor (Ostrel)"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${APP},0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"${UNINSTALLER}" /S'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${URL}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "HelpLink" "${URL}"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    !insertmacro VERB_WRITE "image"
    !insertmacro VERB_WRITE "text"
    !insertmacro VERB_WRITE ".docx"
    !insertmacro VERB_WRITE ".md"
    !insertmacro VERB_WRITE ".html"
    !insertmacro VERB_WRITE ".webp"
    ${ASSOC_CHANGED}

    ${IfNot} ${Silent}
        MessageBox MB_YESNO|MB_ICONINFORMATION|MB_TOPMOST "AI Quillsift is installed.$\n$\nOpen AI Quillsift now?" IDNO +2
        Exec '"${APP}"'
    ${EndIf}
SectionEnd

Function un.onInit
    SetShellVarContext current
    ${IfNot} ${Silent}
        MessageBox MB_OKCANCEL|MB_ICONQUESTION|MB_TOPMOST "Remove AI Quillsift from this computer?" IDOK +2
        Abort
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${LINK}"
    Delete "$DESKTOP\${LINK}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DeleteRegKey HKCU "${ASSOC}\image\${VERB}"
    DeleteRegKey HKCU "${ASSOC}\text\${VERB}"
    DeleteRegKey HKCU "${ASSOC}\.docx\${VERB}"
    DeleteRegKey HKCU "${ASSOC}\.md\${VERB}"
    DeleteRegKey HKCU "${ASSOC}\.html\${VERB}"
    DeleteRegKey HKCU "${ASSOC}\.webp\${VERB}"
    ${ASSOC_CHANGED}
    Delete "$INSTDIR\AIQuillsift.exe"
    Delete "$INSTDIR\License Agreement.txt"
    Delete "$INSTDIR\Read Me.txt"
    Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
    Delete "${UNINSTALLER}"
    RMDir "$INSTDIR"
SectionEnd
