# Read by cpack when it makes a package: a package of a development build talks to the
# development service on this machine, so it says so.
if(NOT CPACK_TVX_RELEASE)
  message(WARNING "This package is a development build: it talks to the development service at "
    "${CPACK_TVX_DEV_ORIGIN} with its key. Configure with --preset distribution (or release) to hand one out.")
endif()
