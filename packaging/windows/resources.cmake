# The Windows program's executable (included by src/CMakeLists.txt when WIN32): GUI subsystem,
# and its resources: version block, application manifest, icon group (made from the logo at
# build time, see src/shell/webview2/webview2.cmake). The engine's loader DLL is copied beside it.
set(win_dir ${CMAKE_CURRENT_LIST_DIR})
set(TARNEL_VERSION_COMMAS 1,0,0,0)
set(TARNEL_VERSION_TEXT 1.0.0)
set(TARNEL_MANIFEST ${win_dir}/tarnel-accounting.manifest)
configure_file(${win_dir}/tarnel-accounting.rc.in ${CMAKE_BINARY_DIR}/windows/tarnel-accounting.rc @ONLY)
set(rc ${CMAKE_BINARY_DIR}/windows/tarnel-accounting.rc)
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${TARNEL_WINDOWS_ICON};${TARNEL_MANIFEST}")
target_sources(tarnel-accounting PRIVATE ${rc})
add_dependencies(tarnel-accounting tarnel_windows_icon)
set_target_properties(tarnel-accounting PROPERTIES WIN32_EXECUTABLE ON)
target_link_libraries(tarnel-accounting PRIVATE ole32)
add_custom_command(TARGET tarnel-accounting POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARNEL_WEBVIEW2_SDK}/runtimes/win-x64/native/WebView2Loader.dll ${CMAKE_BINARY_DIR}/WebView2Loader.dll
  VERBATIM)
