# Opus (the CB radio's voice codec).
# Natively: Debian's libopus-dev. For Windows: a static build from the Opus source unpacked by
# scripts/setup, with its own CMake files.
if(TARGET vorlan_opus)
  return()
endif()
add_library(vorlan_opus INTERFACE)
if(WIN32)
  set(_opus_src "${VORLAN_DEPS_DIR}/opus")
  if(NOT EXISTS "${_opus_src}/src/opus_encoder.c")
    message(FATAL_ERROR "Opus source not found in ${_opus_src}: run scripts/setup")
  endif()
  # A static library without stack-protector (mingw would need libssp at run time) and without
  # the install rules, which the deliverables do not use.
  set(BUILD_SHARED_LIBS OFF)
  set(OPUS_STACK_PROTECTOR OFF CACHE BOOL "" FORCE)
  set(OPUS_INSTALL_PKG_CONFIG_MODULE OFF CACHE BOOL "" FORCE)
  set(OPUS_INSTALL_CMAKE_CONFIG_MODULE OFF CACHE BOOL "" FORCE)
  set(OPUS_BUILD_PROGRAMS OFF CACHE BOOL "" FORCE)
  # Opus's own test programs are not built (EXCLUDE_FROM_ALL), so they must not be registered.
  set(_vorlan_build_testing ${BUILD_TESTING})
  set(BUILD_TESTING OFF)
  add_subdirectory("${_opus_src}" "${CMAKE_BINARY_DIR}/_opus" EXCLUDE_FROM_ALL SYSTEM)
  set(BUILD_TESTING ${_vorlan_build_testing})
  target_compile_options(opus PRIVATE -w)
  target_include_directories(vorlan_opus SYSTEM INTERFACE "${_opus_src}/include")
  target_link_libraries(vorlan_opus INTERFACE opus)
else()
  find_path(VORLAN_OPUS_INCLUDE opus.h PATH_SUFFIXES opus REQUIRED)
  find_library(VORLAN_OPUS_LIB opus REQUIRED)
  target_include_directories(vorlan_opus SYSTEM INTERFACE ${VORLAN_OPUS_INCLUDE})
  target_link_libraries(vorlan_opus INTERFACE ${VORLAN_OPUS_LIB})
endif()
