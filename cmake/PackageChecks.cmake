# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE): refuses a build folder
# that is not a shipping build, and a changelog that does not describe this version.
if(CPACK_TARNEL_AUTOMATION)
  message(FATAL_ERROR "This build lets WebDriver drive the window (TARNEL_AUTOMATION=ON) and "
                      "must not be packaged: use `./dev package`, or configure with "
                      "-DTARNEL_AUTOMATION=OFF -DTARNEL_TESTS=OFF -DTARNEL_BENCH=OFF.")
endif()
if(CPACK_TARNEL_TESTS OR CPACK_TARNEL_BENCH OR CPACK_TARNEL_SANITIZE)
  message(FATAL_ERROR "This build has tests, benchmarks or sanitizers on and is not packaged: "
                      "use `./dev package`, or configure with -DTARNEL_TESTS=OFF "
                      "-DTARNEL_BENCH=OFF -DTARNEL_SANITIZE=.")
endif()
if(NOT CPACK_TARNEL_CHANGELOG_VERSION STREQUAL CPACK_PACKAGE_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is for ${CPACK_TARNEL_CHANGELOG_VERSION}, "
                      "the program is ${CPACK_PACKAGE_VERSION}: add an entry for "
                      "${CPACK_PACKAGE_VERSION} at the top of packaging/changelog.")
endif()
