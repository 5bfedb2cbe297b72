# The Windows window (included by src/shell/CMakeLists.txt when WIN32): compiled against the
# header of the Microsoft.Web.WebView2 NuGet package, which `./dev windows` restores with
# `dotnet restore` (packaging/windows/webview2/webview2-sdk.csproj) and names here.
set(TARNEL_WEBVIEW2_SDK "" CACHE PATH "Folder of the restored Microsoft.Web.WebView2 package")
set(webview2_header ${TARNEL_WEBVIEW2_SDK}/build/native/include/WebView2.h)
set(TARNEL_WEBVIEW2_LOADER ${TARNEL_WEBVIEW2_SDK}/runtimes/win-x64/native/WebView2Loader.dll)

# The icon group of the executable: the six window icons as PNG images in one .ico.
find_program(ICOTOOL icotool REQUIRED)
set(TARNEL_WINDOWS_ICON ${CMAKE_BINARY_DIR}/windows/tarnel-accounting.ico CACHE INTERNAL "")
set(ico_args)
foreach(png ${icon_pngs})
  list(APPEND ico_args --raw=${png})
endforeach()
add_custom_command(
  OUTPUT ${TARNEL_WINDOWS_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/windows
  COMMAND ${ICOTOOL} -c -o ${TARNEL_WINDOWS_ICON} ${ico_args}
  DEPENDS ${icon_pngs}
  COMMENT "Packing the window icons into the executable's icon group"
  VERBATIM)
add_custom_target(tarnel_windows_icon DEPENDS ${TARNEL_WINDOWS_ICON})

if(NOT EXISTS ${webview2_header} OR NOT EXISTS ${TARNEL_WEBVIEW2_LOADER})
  message(WARNING "The WebView2 SDK is not at TARNEL_WEBVIEW2_SDK (${TARNEL_WEBVIEW2_SDK}): the Windows window "
                  "and tarnel-accounting.exe are not built; everything else is.")
  return()
endif()

# The SDK's header includes "EventToken.h"; MinGW-w64 names that header eventtoken.h.
set(webview2_shim ${CMAKE_CURRENT_BINARY_DIR}/webview2-include)
file(WRITE ${webview2_shim}/EventToken.h "#include <eventtoken.h>\n")

add_library(tarnel_shell STATIC window_settings.cpp webview2/webview2_shell.cpp webview2/engine_check.cpp
                                webview2/web_messages.cpp webview2/view_settings.cpp webview2/view_host.cpp
                                webview2/print_window.cpp webview2/window_placement.cpp
                                webview2/html_to_pdf.cpp webview2/pdf_view.cpp)
target_include_directories(tarnel_shell PUBLIC ${CMAKE_SOURCE_DIR}/src)
# The header's folders, for the window and for the stand-in engine of its tests.
set(TARNEL_WEBVIEW2_HEADER ${webview2_header} CACHE INTERNAL "")
set(TARNEL_WEBVIEW2_INCLUDE_DIRS ${TARNEL_WEBVIEW2_SDK}/build/native/include ${webview2_shim} CACHE INTERNAL "")
target_include_directories(tarnel_shell SYSTEM PRIVATE ${TARNEL_WEBVIEW2_INCLUDE_DIRS})
target_link_libraries(tarnel_shell PUBLIC tarnel_shell_core tarnel_page tarnel_config tarnel_json tarnel_platform
                                   PRIVATE ole32 shell32 uuid shlwapi winhttp wintrust crypt32 user32 gdi32)
