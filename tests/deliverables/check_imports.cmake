cmake_policy(SET CMP0057 NEW)
# cmake -DOBJDUMP=... -DFILE=... -P check_imports.cmake
set(windows_dlls
  kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 ws2_32 winhttp bcrypt msvcrt ntdll ucrtbase
  d3d11 dxgi d3dcompiler_47 dinput8 winmm gdiplus comctl32 comdlg32 shlwapi windowscodecs version
  psapi uxtheme dwmapi imm32 setupapi crypt32 secur32 iphlpapi userenv dbghelp propsys avrt
  mmdevapi xinput1_4 xinput9_1_0)
execute_process(COMMAND ${OBJDUMP} -p ${FILE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${FILE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(bad "")
foreach(line ${lines})
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" lower)
  string(REGEX REPLACE "\\.dll$" "" base "${lower}")
  if(base MATCHES "^api-ms-win-")
    continue()
  endif()
  if(NOT base IN_LIST windows_dlls)
    list(APPEND bad ${dll})
  endif()
  message(STATUS "imports ${dll}")
endforeach()
if(bad)
  message(FATAL_ERROR "${FILE} imports DLLs that do not ship with Windows: ${bad}")
endif()
