# The page is built by Vite from frontend/, with the npm packages that `npm ci` installs into
# frontend/node_modules. Without them `npx --no-install vite` only says "canceled", so check
# for them first, with a message that names the missing step:
#   - at configure time: include(cmake/PagePackages.cmake) (defines the target
#     tarnel_page_packages, which the page's target depends on);
#   - at build time, in case node_modules went away after configuring:
#     cmake -DFRONTEND=<dir> -P cmake/PagePackages.cmake

# Fails when Node's package runner is missing or a package that frontend/package.json asks
# for has no folder under frontend/node_modules.
function(tarnel_check_page_packages frontend)
  set(how "run `./dev deps`, or `cd frontend && npm ci`")
  find_program(TARNEL_NPX_PROGRAM npx)
  if(NOT TARNEL_NPX_PROGRAM)
    message(FATAL_ERROR "Node.js and npm are not installed; the page is built with them by Vite.\n"
                        "Install them (`./dev deps`, or `apt-get install nodejs npm`), then "
                        "`cd frontend && npm ci`.")
  endif()
  file(READ "${frontend}/package.json" manifest)
  set(missing)
  foreach(kind dependencies devDependencies)
    string(JSON count ERROR_VARIABLE none LENGTH "${manifest}" ${kind})
    if(none OR count EQUAL 0)
      continue()
    endif()
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name MEMBER "${manifest}" ${kind} ${i})
      if(NOT EXISTS "${frontend}/node_modules/${name}/package.json")
        list(APPEND missing ${name})
      endif()
    endforeach()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "The page's packages are not installed (frontend/node_modules lacks: "
                        "${missing}).\nThe build runs Vite from them to make the embedded page: "
                        "${how}, then build again (or configure with -DTARNEL_GUI=OFF to "
                        "build without the window).")
  endif()
  if("${frontend}/package-lock.json" IS_NEWER_THAN "${frontend}/node_modules/.package-lock.json")
    message(WARNING "frontend/package-lock.json is newer than the installed page packages; "
                    "if the page build fails, ${how}.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  tarnel_check_page_packages("${FRONTEND}")
  return()
endif()

set(TARNEL_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
tarnel_check_page_packages(${TARNEL_FRONTEND_DIR})
add_custom_target(tarnel_page_packages
  COMMAND ${CMAKE_COMMAND} -DFRONTEND=${TARNEL_FRONTEND_DIR} -P ${CMAKE_CURRENT_LIST_FILE}
  VERBATIM)
