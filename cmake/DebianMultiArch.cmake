# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS): marks
# the packages named in CPACK_ZV_MULTIARCH_SAME_PACKAGES "Multi-Arch: same",
# which CPack's DEB generator cannot write itself, by unpacking each one and
# building it again with the field added to its control file.
find_program(dpkg_deb dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name "${deb}" NAME)
  string(REGEX REPLACE "_.*" "" package "${file_name}")
  if(NOT package IN_LIST CPACK_ZV_MULTIARCH_SAME_PACKAGES)
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${dpkg_deb}" --raw-extract "${deb}" "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Multi-Arch:")
    string(REPLACE "\nDescription:" "\nMulti-Arch: same\nDescription:" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
  endif()
  # root owns every file, as in the package CPack made, whoever runs cpack.
  execute_process(COMMAND "${dpkg_deb}" --root-owner-group --build "${tree}" "${deb}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
