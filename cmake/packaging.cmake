# Installing like a desktop app, and the .deb made from that install.
include(GNUInstallDirs)

set(TVX_HOMEPAGE_URL "https://tarvolix.test" CACHE STRING "The product's home page (package Homepage, AppStream URLs)")
set(TVX_SCREENSHOT_BASE_URL "${TVX_HOMEPAGE_URL}/screenshots" CACHE STRING
  "Where packaging/screenshots/*.png are published (AppStream screenshots)")
set(TVX_DEBIAN_REVISION 1)
set(_tvx_deb_dir ${CMAKE_SOURCE_DIR}/packaging/linux/debian)

# The Debian changelog is the one list of releases: its newest entry must be this version, and
# AppStream's <releases> are made from it.
file(READ ${_tvx_deb_dir}/changelog _tvx_changelog)
# A list splits at ";": keep the entries whole and put the ones in the notes back below.
string(REPLACE ";" "<tvx-semicolon>" _tvx_changelog "${_tvx_changelog}")
string(REGEX MATCHALL "tarvolix-vpn \\([^)]+\\)[^\n]*\n(\n|  [^\n]*\n)*( --[^\n]*)" _tvx_entries "${_tvx_changelog}")
if(NOT _tvx_entries)
  message(FATAL_ERROR "packaging/linux/debian/changelog has no entry")
endif()
set(TVX_APPSTREAM_RELEASES "")
set(_tvx_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(_tvx_first TRUE)
foreach(entry IN LISTS _tvx_entries)
  string(REGEX MATCH "^tarvolix-vpn \\(([^)-]+)-([^)]+)\\)" _m "${entry}")
  set(_version ${CMAKE_MATCH_1})
  set(_revision ${CMAKE_MATCH_2})
  if(_tvx_first)
    if(NOT _version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "the newest changelog entry is ${_version}, the project is ${PROJECT_VERSION}")
    endif()
    set(TVX_DEBIAN_REVISION ${_revision})
    set(_tvx_first FALSE)
  endif()
  if(NOT entry MATCHES " -- [^\n]*>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])")
    message(FATAL_ERROR "the changelog entry of ${_version} has no date line")
  endif()
  set(_day ${CMAKE_MATCH_1})
  set(_year ${CMAKE_MATCH_3})
  list(FIND _tvx_months ${CMAKE_MATCH_2} _month)
  math(EXPR _month "${_month} + 1")
  string(LENGTH "${_day}" _len)
  if(_len EQUAL 1)
    set(_day 0${_day})
  endif()
  if(_month LESS 10)
    set(_month 0${_month})
  endif()
  # The entry's items are the release notes.
  string(REGEX MATCHALL "\n  \\* [^\n]*(\n    [^\n]*)*" _items "${entry}")
  set(_notes "")
  foreach(item IN LISTS _items)
    string(REGEX REPLACE "\n  \\* " "" item "${item}")
    string(REGEX REPLACE "\n +" " " item "${item}")
    string(REPLACE "&" "&amp;" item "${item}")
    string(REPLACE "<" "&lt;" item "${item}")
    string(REPLACE ">" "&gt;" item "${item}")
    string(REPLACE "&lt;tvx-semicolon&gt;" ";" item "${item}")
    string(APPEND _notes "        <p>${item}</p>\n")
  endforeach()
  string(APPEND TVX_APPSTREAM_RELEASES
    "    <release version=\"${_version}\" date=\"${_year}-${_month}-${_day}\">\n"
    "      <description>\n${_notes}      </description>\n    </release>\n")
endforeach()

# Screenshots made by tools/render, published under TVX_SCREENSHOT_BASE_URL.
set(TVX_APPSTREAM_SCREENSHOTS "")
set(_tvx_shots
  "connect-connected|Connected to a server"
  "connect-sheet|Choosing a server"
  "console-overview|The account console")
set(_tvx_type default)
foreach(shot IN LISTS _tvx_shots)
  string(REPLACE "|" ";" shot "${shot}")
  list(GET shot 0 _file)
  list(GET shot 1 _caption)
  string(APPEND TVX_APPSTREAM_SCREENSHOTS
    "    <screenshot type=\"${_tvx_type}\">\n      <caption>${_caption}</caption>\n"
    "      <image type=\"source\" width=\"1280\" height=\"800\">${TVX_SCREENSHOT_BASE_URL}/${_file}.png</image>\n"
    "    </screenshot>\n")
  set(_tvx_type extra)
endforeach()

if(NOT APPLE)
  install(TARGETS tarvolix-vpn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/linux/com.tarvolix.vpn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(packaging/linux/com.tarvolix.vpn.metainfo.xml
    ${CMAKE_BINARY_DIR}/packaging/com.tarvolix.vpn.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/com.tarvolix.vpn.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES packaging/icons/tarvolix-vpn.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256 512)
    install(FILES packaging/icons/tarvolix-vpn-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tarvolix-vpn.png)
  endforeach()
  # The changelog and the manual page, compressed as Debian wants them (most, without a time stamp).
  configure_file(${_tvx_deb_dir}/tarvolix-vpn.1 ${CMAKE_BINARY_DIR}/packaging/tarvolix-vpn.1 @ONLY)
  set(_tvx_docs ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz ${CMAKE_BINARY_DIR}/packaging/tarvolix-vpn.1.gz)
  add_custom_command(OUTPUT ${_tvx_docs}
    COMMAND sh -c "gzip -9nc '${_tvx_deb_dir}/changelog' > changelog.Debian.gz"
    COMMAND sh -c "gzip -9nc tarvolix-vpn.1 > tarvolix-vpn.1.gz"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
    DEPENDS ${_tvx_deb_dir}/changelog ${CMAKE_BINARY_DIR}/packaging/tarvolix-vpn.1
    VERBATIM)
  add_custom_target(package_docs ALL DEPENDS ${_tvx_docs})
  set(_tvx_docdir ${CMAKE_INSTALL_DATADIR}/doc/tarvolix-vpn)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz ${_tvx_deb_dir}/copyright DESTINATION ${_tvx_docdir})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/tarvolix-vpn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Each lintian tag left standing, with its reason in the file.
  install(FILES ${_tvx_deb_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME tarvolix-vpn)
endif()

set(CPACK_PACKAGE_NAME tarvolix-vpn)
set(CPACK_PACKAGE_VENDOR Tarvolix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the TarvolixVPN service")
set(CPACK_PACKAGE_DESCRIPTION "TarvolixVPN signs in to the TarvolixVPN service, lists its servers and connects
to the chosen one through the installed OpenVPN, which it starts as root after
the system's administrator prompt. It follows the tunnel's log to learn when
the tunnel is up, and reconnects after drops.

It also offers free time and paid plans bought on the service's checkout page,
an account console (membership, devices, orders, plans), a proxy-subscription
link for other devices, notifications and a tray icon, in Chinese and English.")
set(CPACK_PACKAGE_CONTACT "Tarvolix <support@tarvolix.test>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TVX_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TVX_HOMEPAGE_URL})
# Stripped binary; its debug symbols go to the -dbgsym package.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_tvx_deb_dir}/prerm ${_tvx_deb_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The libraries come from dpkg-shlibdeps; what the binary loads at run time without linking it is
# named here: the QML modules it imports (and those their qmldir files import), the platform
# plugins, the fonts of its Chinese texts and flags, openvpn and the administrator prompt.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openvpn, pkexec, qml6-module-qtquick, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-shapes, qml6-module-qt-labs-platform, qt6-qpa-plugins, fonts-noto-cjk, fonts-noto-color-emoji")
# The session is kept in the Secret Service (or the KDE wallet); a Wayland session needs the plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | libkf5wallet-bin | keepassxc, qt6-wayland")
set(CPACK_TVX_RELEASE ${TVX_RELEASE})
set(CPACK_TVX_DEV_ORIGIN ${TVX_DEV_ORIGIN})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/packaging/cpack_project_config.cmake)
include(CPack)

# The macOS bundle: identifier, version and icon from packaging/; `cmake --build . --target
# deploy` then puts Qt and the QML modules into it with macdeployqt.
if(APPLE)
  set(_tvx_iconset ${CMAKE_BINARY_DIR}/tarvolix-vpn.iconset)
  set(_tvx_icns ${CMAKE_BINARY_DIR}/tarvolix-vpn.icns)
  set(_tvx_iconset_cmds "")
  foreach(size 16 32 128 256 512)
    math(EXPR double "${size} * 2")
    list(APPEND _tvx_iconset_cmds
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/icons/tarvolix-vpn-${size}.png ${_tvx_iconset}/icon_${size}x${size}.png)
    if(double LESS_EQUAL 512)
      list(APPEND _tvx_iconset_cmds
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/icons/tarvolix-vpn-${double}.png ${_tvx_iconset}/icon_${size}x${size}@2x.png)
    endif()
  endforeach()
  add_custom_command(OUTPUT ${_tvx_icns}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_tvx_iconset}
    ${_tvx_iconset_cmds}
    COMMAND iconutil -c icns -o ${_tvx_icns} ${_tvx_iconset}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/icons/tarvolix-vpn-512.png)
  target_sources(tarvolix-vpn PRIVATE ${_tvx_icns})
  set_source_files_properties(${_tvx_icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  configure_file(packaging/macos/Info.plist.in ${CMAKE_BINARY_DIR}/Info.plist @ONLY)
  set_target_properties(tarvolix-vpn PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME tarvolix-vpn
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_BINARY_DIR}/Info.plist)
  find_program(TVX_MACDEPLOYQT macdeployqt HINTS ${QT6_INSTALL_PREFIX}/bin)
  if(TVX_MACDEPLOYQT)
    add_custom_target(deploy
      COMMAND ${TVX_MACDEPLOYQT} $<TARGET_BUNDLE_DIR:tarvolix-vpn> -qmldir=${CMAKE_SOURCE_DIR}/qml -always-overwrite
      DEPENDS tarvolix-vpn
      COMMENT "Deploying Qt into the app bundle")
  endif()
  install(TARGETS tarvolix-vpn BUNDLE DESTINATION .)
endif()
