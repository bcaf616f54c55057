# Zydis (instruction decoder for the hook engine's prologue relocation).
# Natively: Debian's libzydis-dev/libzycore-dev. For Windows: a static decoder-only build from the
# Zydis source unpacked by scripts/setup, against the Zycore headers of libzycore-dev (the decoder
# needs nothing from Zycore beyond its headers).
if(TARGET vorlan_zydis)
  return()
endif()
if(WIN32)
  set(_zydis_src "${VORLAN_DEPS_DIR}/zydis")
  if(NOT EXISTS "${_zydis_src}/src/Decoder.c")
    message(FATAL_ERROR "Zydis source not found in ${_zydis_src}: run scripts/setup")
  endif()
  # Only the Zycore headers, in a folder of their own, so the cross compiler never sees /usr/include.
  set(_zycore_inc "${CMAKE_BINARY_DIR}/_zycore_include")
  if(NOT EXISTS "${_zycore_inc}/Zycore/Defines.h")
    file(COPY /usr/include/Zycore DESTINATION "${_zycore_inc}")
  endif()
  add_library(vorlan_zydis STATIC
    ${_zydis_src}/src/Decoder.c
    ${_zydis_src}/src/DecoderData.c
    ${_zydis_src}/src/MetaInfo.c
    ${_zydis_src}/src/Mnemonic.c
    ${_zydis_src}/src/Register.c
    ${_zydis_src}/src/SharedData.c
    ${_zydis_src}/src/Utils.c
    ${_zydis_src}/src/Zydis.c)
  target_compile_definitions(vorlan_zydis PUBLIC ZYDIS_STATIC_BUILD ZYCORE_STATIC_BUILD
                             PRIVATE ZYDIS_DISABLE_ENCODER ZYDIS_DISABLE_FORMATTER)
  target_include_directories(vorlan_zydis SYSTEM PUBLIC "${_zydis_src}/include" "${_zycore_inc}"
                             PRIVATE "${_zydis_src}/src")
  target_compile_options(vorlan_zydis PRIVATE -w)
else()
  find_path(VORLAN_ZYDIS_INCLUDE Zydis/Zydis.h REQUIRED)
  find_library(VORLAN_ZYDIS_LIB Zydis REQUIRED)
  find_library(VORLAN_ZYCORE_LIB Zycore REQUIRED)
  add_library(vorlan_zydis INTERFACE)
  target_include_directories(vorlan_zydis SYSTEM INTERFACE ${VORLAN_ZYDIS_INCLUDE})
  target_link_libraries(vorlan_zydis INTERFACE ${VORLAN_ZYDIS_LIB} ${VORLAN_ZYCORE_LIB})
endif()
