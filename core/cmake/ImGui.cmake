# Dear ImGui. For Windows: a static build of the core and its Win32 and Direct3D 11 back ends from
# the source unpacked by scripts/setup. Natively: Debian's libimgui-dev (no renderer: the tests and
# benchmarks draw nothing on screen).
if(TARGET vorlan_imgui)
  return()
endif()
if(WIN32)
  set(_imgui_src "${VORLAN_DEPS_DIR}/imgui")
  if(NOT EXISTS "${_imgui_src}/backends/imgui_impl_dx11.cpp")
    message(FATAL_ERROR "Dear ImGui source not found in ${_imgui_src}: run scripts/setup")
  endif()
  add_library(vorlan_imgui STATIC
    ${_imgui_src}/imgui.cpp
    ${_imgui_src}/imgui_draw.cpp
    ${_imgui_src}/imgui_tables.cpp
    ${_imgui_src}/imgui_widgets.cpp
    ${_imgui_src}/backends/imgui_impl_win32.cpp
    ${_imgui_src}/backends/imgui_impl_dx11.cpp)
  target_include_directories(vorlan_imgui SYSTEM PUBLIC "${_imgui_src}" "${_imgui_src}/backends")
  # The back end compiles its two small shaders at run time; d3dcompiler_47.dll ships with Windows 10.
  target_link_libraries(vorlan_imgui PUBLIC d3d11 dxgi d3dcompiler_47 dwmapi gdi32 imm32)
  target_compile_options(vorlan_imgui PRIVATE -w)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VORLAN_IMGUI REQUIRED IMPORTED_TARGET imgui)
  add_library(vorlan_imgui INTERFACE)
  target_link_libraries(vorlan_imgui INTERFACE PkgConfig::VORLAN_IMGUI)
endif()
