include(GNUInstallDirs)

# Root's side of the client: one script, compiled into the core library (a build run from its
# tree hands it to `/bin/sh -c` behind the prompt) and, on Linux, installed as polkit's helper
# with the profile checker it runs before openvpn.
set(TVX_PRIVILEGED_SCRIPT ${CMAKE_SOURCE_DIR}/packaging/linux/privileged/tarvolix-vpn-privileged)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TVX_PRIVILEGED_SCRIPT})
file(READ ${TVX_PRIVILEGED_SCRIPT} TVX_PRIVILEGED_SCRIPT_TEXT)
if(TVX_PRIVILEGED_SCRIPT_TEXT MATCHES "\\)TVXROOT\"")
  message(FATAL_ERROR "the root script holds the raw string's end marker")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/generated/privileged_script.cpp.tmp
  "// Made by cmake/privileged.cmake from packaging/linux/privileged/tarvolix-vpn-privileged.\n"
  "extern const char *const tvxPrivilegedScript;\n"
  "const char *const tvxPrivilegedScript = R\"TVXROOT(${TVX_PRIVILEGED_SCRIPT_TEXT})TVXROOT\";\n")
configure_file(${CMAKE_BINARY_DIR}/generated/privileged_script.cpp.tmp
  ${CMAKE_BINARY_DIR}/generated/privileged_script.cpp COPYONLY)
target_sources(tarvolix_core PRIVATE ${CMAKE_BINARY_DIR}/generated/privileged_script.cpp)

# The checker root runs on its copy of a profile: the client's own allow-list, QtCore only.
add_executable(tarvolix-profile-check packaging/linux/privileged/profile_check.cpp
  src/vpn/openvpn_profile.cpp src/vpn/openvpn_profile.h)
target_include_directories(tarvolix-profile-check PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(tarvolix-profile-check PRIVATE ${TVX_WARNINGS})
target_link_libraries(tarvolix-profile-check PRIVATE Qt6::Core)
set_target_properties(tarvolix-profile-check PROPERTIES AUTOMOC OFF OUTPUT_NAME profile-check
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/privileged)

if(NOT APPLE)
  install(PROGRAMS ${TVX_PRIVILEGED_SCRIPT} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tarvolix-vpn RENAME privileged
    PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  install(TARGETS tarvolix-profile-check RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tarvolix-vpn)
  install(FILES packaging/linux/privileged/com.tarvolix.vpn.policy DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
endif()
