# Installs the build into a fresh stage folder, as a user's `cmake --install`
# would, so that tests load what is installed.
#   cmake -DBUILD_DIR=<build> -DSTAGE=<prefix> -DFRAMEWORKS_DIR=<libdir>/Frameworks
#         -DBINDIR=<bindir> -P install_stage.cmake
# With -DMOVE_TO=<folder> -DSOURCE_DIR=<source>, the installed tree is then
# moved to <folder>, and its package files must not name the prefix it was
# installed to, the source or the build folder.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${STAGE} failed: ${result}")
endif()
foreach(required "${FRAMEWORKS_DIR}/zv_config_mpa.framework/zv_config_mpa"
                 "${FRAMEWORKS_DIR}/zv_streamread.framework/zv_streamread" "${BINDIR}/mpa-config"
                 "${BINDIR}/mpa-encode")
  if(NOT EXISTS "${STAGE}/${required}")
    message(FATAL_ERROR "the install lacks ${required}")
  endif()
endforeach()

if(MOVE_TO)
  file(REMOVE_RECURSE "${MOVE_TO}")
  file(RENAME "${STAGE}" "${MOVE_TO}")
  file(GLOB_RECURSE package_files "${MOVE_TO}/*.cmake" "${MOVE_TO}/*.pc")
  if(NOT package_files)
    message(FATAL_ERROR "the install has no package files")
  endif()
  foreach(file IN LISTS package_files)
    file(READ "${file}" text)
    foreach(path "${STAGE}" "${SOURCE_DIR}" "${BUILD_DIR}")
      string(FIND "${text}" "${path}" at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} names ${path}")
      endif()
    endforeach()
  endforeach()
endif()
