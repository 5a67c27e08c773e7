# cmake -DBUILD_DIR=<dir> -DTARGET=<target> [-DREFUSAL=<regex>] -P expect_build.cmake
# Builds one target: without REFUSAL it must build; with it, the build must fail and the
# compiler's message must match REFUSAL (so that a failure for another reason is not a pass).
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT REFUSAL)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build:\n${out}")
  endif()
  message(STATUS "${TARGET}: builds")
elseif(rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} built, but should have been refused (${REFUSAL})")
elseif(NOT out MATCHES "${REFUSAL}")
  message(FATAL_ERROR "${TARGET} failed, but not with \"${REFUSAL}\":\n${out}")
else()
  message(STATUS "${TARGET}: refused as expected")
endif()
