# The Debian packages that `cpack` makes in <build>/packages, one per install
# component, for the architecture of the build (amd64, or i386 in the i386
# build):
#   zv-config-mpa        runtime: the module and the stream parser
#   zv-config-mpa-dev    development: the host header, the CMake package, the .pc
#   zv-config-mpa-tools  tools: the host programs, their manual pages and completion
# Every file of the runtime and development packages lies under the multiarch
# library folder, so those two are Multi-Arch: same and the amd64 and i386
# ones install side by side; the tools hold /usr/bin and are for one
# architecture at a time. dpkg-shlibdeps works out what each package needs of
# the system; the development and tools packages need the runtime package of
# the same version.
find_program(ZV_DPKG_ARCHITECTURE dpkg-architecture)
if(ZV_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(
    COMMAND "${ZV_DPKG_ARCHITECTURE}" -t "${CMAKE_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zv-config-mpa)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "The zv_config_mpa authors")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME zv-config-mpa)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "MPEG-1/2 audio encoder configuration module
The module that an encoder host loads at run time to move its settings
between configuration files (.cfg, .ini) and its settings record, and to
import them from MPEG-1/2 audio in media files, with the stream parser that
reads those files.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME zv-config-mpa-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "MPEG-1/2 audio encoder configuration module - host development files
The C and C++ header a host compiles against, and the CMake package and
pkg-config file that name the header's folder and the module's file.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zv-config-mpa-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "MPEG-1/2 audio encoder configuration module - command-line tools
mpa-config shows, checks and changes the encoder settings of configuration
files and shows those of media files, through the module; mpa-encode encodes
audio into MPEG-1/2 Layer II or III with the settings the module loads, so
that a new clip matches a configuration file or a recording.")

# Each package carries the license where Debian keeps a package's terms,
# /usr/share/doc/<package>/copyright. The file is the same for every
# architecture, as a Multi-Arch: same package's shared files must be.
foreach(component RUNTIME DEVELOPMENT TOOLS)
  string(TOLOWER ${component} name)
  install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${component}_PACKAGE_NAME}"
    RENAME copyright COMPONENT ${name})
endforeach()

# CPack writes no Multi-Arch field; cmake/DebianMultiArch.cmake adds it to
# the packages named here once they are made.
set(CPACK_ZV_MULTIARCH_SAME_PACKAGES zv-config-mpa zv-config-mpa-dev)
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebianMultiArch.cmake")

include(CPack)
