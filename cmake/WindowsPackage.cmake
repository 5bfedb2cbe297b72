# tarnel-accounting-windows-x64.zip: the program, without its debugging symbols, and the
# engine's loader DLL beside it (built with the program; ./dev windows).
set(zip ${CMAKE_BINARY_DIR}/tarnel-accounting-windows-x64.zip)
set(stage ${CMAKE_BINARY_DIR}/windows/zip)
find_program(TARNEL_MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
add_custom_command(
  OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${TARNEL_MINGW_STRIP} --strip-debug -o ${stage}/tarnel-accounting.exe $<TARGET_FILE:tarnel-accounting>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/WebView2Loader.dll ${stage}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip tarnel-accounting.exe
          WebView2Loader.dll
  DEPENDS tarnel-accounting
  COMMENT "Packing tarnel-accounting-windows-x64.zip"
  VERBATIM)
add_custom_target(tarnel_windows_zip ALL DEPENDS ${zip})
