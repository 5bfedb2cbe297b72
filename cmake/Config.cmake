# Generates the one header of build-time constants and embeds the optional pinned CA.
set(TARNEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(TARNEL_PINNED_CA_PEM "")
if(TARNEL_PINNED_CA)
  file(READ "${TARNEL_PINNED_CA}" TARNEL_PINNED_CA_PEM)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TARNEL_PINNED_CA}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/src/config/build_config.h.in ${TARNEL_GENERATED_DIR}/build_config.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/src/config/pinned_ca.cpp.in ${TARNEL_GENERATED_DIR}/pinned_ca.cpp @ONLY)

add_library(tarnel_config STATIC ${TARNEL_GENERATED_DIR}/pinned_ca.cpp)
target_include_directories(tarnel_config PUBLIC ${TARNEL_GENERATED_DIR} ${CMAKE_SOURCE_DIR}/src)
