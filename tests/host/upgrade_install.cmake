# Upgrades an installed tree in place as a package of the next minor version
# would: the module's version folder <M.m> becomes <M.m+1> and
# Versions/Current follows it. The hosts built against the old tree, which
# compiled the module's path in, must still load it, and so must mpa-config
# (and the module still finds the parser beside its framework).
#   cmake -DFRAMEWORK=<prefix>/<libdir>/Frameworks/zv_config_mpa.framework
#         -DPROGRAMS=<host;...> -DMPA_CONFIG=<prefix>/<bindir>/mpa-config
#         -DMEDIA=<media file> -P upgrade_install.cmake
cmake_minimum_required(VERSION 3.25)
file(READ_SYMLINK "${FRAMEWORK}/Versions/Current" old)
if(NOT old MATCHES "^([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "Versions/Current of ${FRAMEWORK} is \"${old}\", not <major>.<minor>")
endif()
math(EXPR minor "${CMAKE_MATCH_2} + 1")
set(new "${CMAKE_MATCH_1}.${minor}")

file(RENAME "${FRAMEWORK}/Versions/${old}" "${FRAMEWORK}/Versions/${new}")
file(REMOVE "${FRAMEWORK}/Versions/Current")
file(CREATE_LINK "${new}" "${FRAMEWORK}/Versions/Current" SYMBOLIC)
if(EXISTS "${FRAMEWORK}/Versions/${old}")
  message(FATAL_ERROR "Versions/${old} is still there")
endif()

function(expect_runs)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "after the upgrade to ${new}, `${ARGN}` gave ${result}:\n${out}${err}")
  endif()
  message(STATUS "${ARGN}: ${out}")
endfunction()

if(NOT PROGRAMS)
  message(FATAL_ERROR "no host programs given")
endif()
foreach(program IN LISTS PROGRAMS)
  expect_runs("${program}")
endforeach()
expect_runs("${MPA_CONFIG}" info)
expect_runs("${MPA_CONFIG}" show "${MEDIA}")
