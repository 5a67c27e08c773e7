# Installing like a desktop app, and the .deb made from that install.
include(GNUInstallDirs)

if(NOT APPLE)
  install(TARGETS tarvolix-vpn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES packaging/linux/tarvolix-vpn.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(packaging/linux/com.tarvolix.vpn.metainfo.xml
    ${CMAKE_BINARY_DIR}/packaging/com.tarvolix.vpn.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/com.tarvolix.vpn.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES packaging/icons/tarvolix-vpn.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size 16 24 32 48 64 128 256 512)
    install(FILES packaging/icons/tarvolix-vpn-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tarvolix-vpn.png)
  endforeach()
  install(FILES qml/fonts/LICENSE.MaterialIcons DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tarvolix-vpn)
set(CPACK_PACKAGE_VENDOR Tarvolix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TarvolixVPN desktop client")
set(CPACK_PACKAGE_CONTACT "Tarvolix <support@tarvolix.test>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The libraries come from dpkg-shlibdeps; what the binary loads at run time without linking it
# (QML modules, fonts, the programs it starts) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openvpn, pkexec | policykit-1, qml6-module-qtquick, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtqml-workerscript, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-shapes, qml6-module-qtquick-dialogs, qml6-module-qt5compat-graphicaleffects, qml6-module-qt-labs-platform, qml6-module-qtcore, qt6-qpa-plugins, fonts-noto-cjk, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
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
