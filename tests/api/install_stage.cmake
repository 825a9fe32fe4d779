# Installs the build into a fresh stage folder, as a user's `cmake --install`
# would, so that tests load what is installed.
#   cmake -DBUILD_DIR=<build> -DSTAGE=<prefix> -P install_stage.cmake
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${STAGE} failed: ${result}")
endif()
foreach(required Frameworks/zv_config_mpa.framework/zv_config_mpa bin/mpa-config)
  if(NOT EXISTS "${STAGE}/${required}")
    message(FATAL_ERROR "the install lacks ${required}")
  endif()
endforeach()
