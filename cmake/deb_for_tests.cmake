# The .deb the package tests share, made afresh once per test run (ctest runs
# this before the first of them), the way `make package` makes it.
#   cmake -DCPACK=<cpack> -DCONFIG=<CPackConfig.cmake> -DOUT=<folder> -P deb_for_tests.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB -B ${OUT} --config ${CONFIG} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cpack: ${failed}")
endif()
