# Lays a shared library out as a framework folder:
#
#   <root>/<name>.framework/Versions/<version>/<name>             the library
#   <root>/<name>.framework/Versions/<version>/Resources/Info.plist
#   <root>/<name>.framework/Versions/<version>/Headers/...        (HEADERS)
#   <root>/<name>.framework/Versions/Current -> <version>
#   <root>/<name>.framework/<name>, Resources, Headers -> Versions/Current/...
#
# zv_add_framework(<target> NAME <name> VERSION <version> IDENTIFIER <id>
#                  [SHORT_VERSION <text>] [ROOT <dir>] [HEADERS <file>...] [INSTALL])
#
# ROOT defaults to ZV_FRAMEWORKS_DIR, the build tree's Frameworks folder, so
# that tests load exactly what INSTALL copies to ZV_INSTALL_FRAMEWORKS_DIR
# (<prefix>/<libdir>/Frameworks): the library and its resources as the
# install component runtime, the headers as development. The target's
# properties ZV_FRAMEWORK_BUNDLE and ZV_FRAMEWORK_VERSION hold the bundle's
# folder in the build tree and its version folder's name.
function(zv_add_framework target)
  cmake_parse_arguments(FW "INSTALL" "NAME;VERSION;IDENTIFIER;SHORT_VERSION;ROOT" "HEADERS" ${ARGN})
  if(NOT FW_ROOT)
    set(FW_ROOT "${ZV_FRAMEWORKS_DIR}")
  endif()
  if(NOT FW_SHORT_VERSION)
    set(FW_SHORT_VERSION "${FW_VERSION}")
  endif()
  set(bundle "${FW_ROOT}/${FW_NAME}.framework")
  set(version_dir "${bundle}/Versions/${FW_VERSION}")

  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${FW_NAME}"
    PREFIX ""
    SUFFIX ""
    NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY "${version_dir}")

  set(ZV_BUNDLE_EXECUTABLE "${FW_NAME}")
  set(ZV_BUNDLE_IDENTIFIER "${FW_IDENTIFIER}")
  set(ZV_BUNDLE_VERSION "${FW_VERSION}")
  set(ZV_BUNDLE_SHORT_VERSION "${FW_SHORT_VERSION}")
  configure_file("${ZV_FRAMEWORK_PLIST_TEMPLATE}" "${version_dir}/Resources/Info.plist" @ONLY)

  set(links
    COMMAND ${CMAKE_COMMAND} -E create_symlink "${FW_VERSION}" "${bundle}/Versions/Current"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "Versions/Current/${FW_NAME}" "${bundle}/${FW_NAME}"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "Versions/Current/Resources" "${bundle}/Resources")
  if(FW_HEADERS)
    foreach(header IN LISTS FW_HEADERS)
      get_filename_component(header_name "${header}" NAME)
      configure_file("${header}" "${version_dir}/Headers/${header_name}" COPYONLY)
    endforeach()
    list(APPEND links
      COMMAND ${CMAKE_COMMAND} -E create_symlink "Versions/Current/Headers" "${bundle}/Headers")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD ${links} VERBATIM)

  set_property(TARGET ${target} PROPERTY ZV_FRAMEWORK_BUNDLE "${bundle}")
  set_property(TARGET ${target} PROPERTY ZV_FRAMEWORK_VERSION "${FW_VERSION}")
  if(FW_INSTALL)
    # The library through install(TARGETS), so that `cmake --install --strip`
    # and CPack strip it; the rest of the folder beside it, its links as
    # links. The code and its resources are the component runtime, the
    # headers the component development.
    set(install_bundle "${ZV_INSTALL_FRAMEWORKS_DIR}/${FW_NAME}.framework")
    set(install_version "${install_bundle}/Versions/${FW_VERSION}")
    install(TARGETS ${target} LIBRARY DESTINATION "${install_version}" COMPONENT runtime)
    install(DIRECTORY "${version_dir}/Resources" DESTINATION "${install_version}"
            COMPONENT runtime)
    install(FILES "${bundle}/Versions/Current" DESTINATION "${install_bundle}/Versions"
            COMPONENT runtime)
    install(FILES "${bundle}/${FW_NAME}" "${bundle}/Resources" DESTINATION "${install_bundle}"
            COMPONENT runtime)
    if(FW_HEADERS)
      install(DIRECTORY "${version_dir}/Headers" DESTINATION "${install_version}"
              COMPONENT development)
      install(FILES "${bundle}/Headers" DESTINATION "${install_bundle}" COMPONENT development)
    endif()
  endif()
endfunction()

set(ZV_FRAMEWORK_PLIST_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/Info.plist.in")
