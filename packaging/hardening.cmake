# Debian's hardening flags for a release build, as dpkg-buildflags gives them (fortify, stack protector,
# full RELRO with bind-now; PIE as the compiler makes it by default): every target
# defined after this file takes them. The optimisation and debug flags stay the build type's.
option(REBOTE_HARDENING "Build a release with the hardening flags of dpkg-buildflags" ON)
find_program(REBOTE_DPKG_BUILDFLAGS dpkg-buildflags)
if(REBOTE_HARDENING AND REBOTE_DPKG_BUILDFLAGS AND NOT EMSCRIPTEN AND NOT REBOTE_SANITIZE AND NOT REBOTE_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  foreach(kind CPPFLAGS CXXFLAGS CFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${REBOTE_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE given OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(given UNIX_COMMAND "${given}")
    list(FILTER given EXCLUDE REGEX "^-(O.*|g.*)$")
    set(REBOTE_HARDENING_${kind} ${given})
  endforeach()
  add_compile_options(${REBOTE_HARDENING_CPPFLAGS}
    "$<$<COMPILE_LANGUAGE:CXX>:${REBOTE_HARDENING_CXXFLAGS}>"
    "$<$<COMPILE_LANGUAGE:C>:${REBOTE_HARDENING_CFLAGS}>")
  add_link_options(${REBOTE_HARDENING_LDFLAGS})
  # Executables are PIE as the compiler makes them by default; the static libraries are not built as
  # shared-library code, which would keep the compiler from inlining across their functions.
  message(STATUS "Hardening flags: ${REBOTE_HARDENING_CPPFLAGS} ${REBOTE_HARDENING_CXXFLAGS} ${REBOTE_HARDENING_LDFLAGS}")
  set(REBOTE_HARDENED ON CACHE INTERNAL "The build takes the hardening flags (read by the install test)")
else()
  set(REBOTE_HARDENED OFF CACHE INTERNAL "The build takes the hardening flags (read by the install test)")
endif()
