# tarnel-accounting-windows-x64.zip: the program, without its debugging symbols, and the
# engine's loader DLL beside it (built with the program; ./dev windows). And the same two files
# as a per-user Windows Installer package, tarnel-accounting-<version>-x64.msi, made by wixl
# (Debian's msitools) from packaging/windows/tarnel-accounting.wxs.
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

find_program(TARNEL_WIXL wixl)
if(NOT TARNEL_WIXL)
  message(WARNING "wixl (Debian's wixl package) not found: no Windows Installer package")
  return()
endif()
set(msi ${CMAKE_BINARY_DIR}/tarnel-accounting-${PROJECT_VERSION}-x64.msi)
set(msi_stage ${CMAKE_BINARY_DIR}/windows/msi)
set(wxs ${CMAKE_SOURCE_DIR}/packaging/windows/tarnel-accounting.wxs)
# wixl takes the files named in the source from the folder it runs in.
add_custom_command(
  OUTPUT ${msi}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_stage} ${msi}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${msi_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${stage}/tarnel-accounting.exe ${stage}/WebView2Loader.dll ${wxs} ${msi_stage}
  COMMAND ${CMAKE_COMMAND} -E chdir ${msi_stage} ${TARNEL_WIXL} -a x64 -D Version=${PROJECT_VERSION} -o ${msi}
          tarnel-accounting.wxs
  DEPENDS ${zip} ${wxs}
  COMMENT "Packing tarnel-accounting-${PROJECT_VERSION}-x64.msi"
  VERBATIM)
add_custom_target(tarnel_windows_msi ALL DEPENDS ${msi})
