# Read by cpack (CPACK_PROJECT_CONFIG_FILE) just before it packages: the
# .deb's Depends, worked out by dpkg-shlibdeps from the built program and
# its GTK module, with
# SDL 1.2 named as the package we build and test with. Debian's shlibs map
# libSDL-1.2.so.0 to libsdl1.2debian first (the old SDL 1.2, which the
# program is not tested on); libsdl1.2-compat-shim provides the same library
# on SDL2, and it is what the program's window, input and dialogs are tested
# on.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "Source: brenmo\n\nPackage: brenmo\nArchitecture: any\n")
  execute_process(
    COMMAND dpkg-shlibdeps -O "-e${CPACK_BRENMO_PROGRAM}" "-e${CPACK_BRENMO_MODULE}"
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE substitution
    ERROR_VARIABLE problems
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${problems}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" libraries "${substitution}")
  string(STRIP "${libraries}" libraries)
  string(REPLACE ", " ";" libraries "${libraries}")
  set(depends "")
  foreach(library IN LISTS libraries)
    # "libsdl1.2debian (>= 1.2.15)", alone or with the shim as an alternative.
    if(library MATCHES "libsdl1\\.2debian")
      set(library "libsdl1.2-compat-shim (>= ${CPACK_BRENMO_SDL_VERSION})")
    endif()
    list(APPEND depends "${library}")
  endforeach()
  list(JOIN depends ", " libraries)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_BRENMO_EXTRA_DEPENDS}, ${libraries}")
  message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
endif()
