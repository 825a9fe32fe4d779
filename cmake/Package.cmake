# The installed package by which a host's build finds the module:
#   <prefix>/<libdir>/cmake/zv_config_mpa/  for find_package(zv_config_mpa 9.0 CONFIG)
#   <prefix>/<libdir>/pkgconfig/zv_config_mpa.pc
# Both give the host header's folder, the module's file and the Frameworks
# folder. A host links nothing: it loads the module at run time. Every path is
# worked out from where the package file itself lies, so an installed tree
# still works after it has been moved; and the module and the headers are
# named through the framework's unversioned links, so a path that a host
# compiled in still leads to the module once a newer 9.y replaces this one.
include(CMakePackageConfigHelpers)

get_target_property(zv_module_name zv_config_mpa OUTPUT_NAME)
# The header's folder and the module within the Frameworks folder, through
# the framework's unversioned links; then all three relative to the prefix.
set(ZV_FRAMEWORKS_TO_HEADERS "${zv_module_name}.framework/Headers")
set(ZV_FRAMEWORKS_TO_MODULE "${zv_module_name}.framework/${zv_module_name}")
set(ZV_PACKAGE_FRAMEWORKS_DIR "${ZV_INSTALL_FRAMEWORKS_DIR}")
set(ZV_PACKAGE_HEADERS_DIR "${ZV_PACKAGE_FRAMEWORKS_DIR}/${ZV_FRAMEWORKS_TO_HEADERS}")
set(ZV_PACKAGE_MODULE "${ZV_PACKAGE_FRAMEWORKS_DIR}/${ZV_FRAMEWORKS_TO_MODULE}")

set(zv_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/zv_config_mpa")
set(zv_generated "${CMAKE_CURRENT_BINARY_DIR}/package")
configure_package_config_file(cmake/zv_config_mpaConfig.cmake.in
  "${zv_generated}/zv_config_mpaConfig.cmake"
  INSTALL_DESTINATION "${zv_cmake_dir}"
  PATH_VARS ZV_PACKAGE_FRAMEWORKS_DIR ZV_PACKAGE_HEADERS_DIR ZV_PACKAGE_MODULE)
# A host built for 9.x loads any 9.y at least as new; the version file also
# refuses a package built for another pointer size (a 64-bit module in a
# 32-bit host).
write_basic_package_version_file("${zv_generated}/zv_config_mpaConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES "${zv_generated}/zv_config_mpaConfig.cmake"
              "${zv_generated}/zv_config_mpaConfigVersion.cmake"
        DESTINATION "${zv_cmake_dir}" COMPONENT development)

set(zv_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# From the .pc file's folder up to the prefix ("../../.." for
# lib/x86_64-linux-gnu/pkgconfig), and to the Frameworks folder beside it
# ("../Frameworks"), which spares the paths a climb to the prefix and back.
file(RELATIVE_PATH ZV_PC_TO_PREFIX "/prefix/${zv_pc_dir}" "/prefix")
string(REGEX REPLACE "/$" "" ZV_PC_TO_PREFIX "${ZV_PC_TO_PREFIX}")
file(RELATIVE_PATH ZV_PC_TO_FRAMEWORKS "/prefix/${zv_pc_dir}" "/prefix/${ZV_PACKAGE_FRAMEWORKS_DIR}")
configure_file(cmake/zv_config_mpa.pc.in "${zv_generated}/zv_config_mpa.pc" @ONLY)
install(FILES "${zv_generated}/zv_config_mpa.pc" DESTINATION "${zv_pc_dir}" COMPONENT development)
