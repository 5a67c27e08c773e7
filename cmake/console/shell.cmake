# QML files of the console's shell part (listed in qml_files.cmake's order).
list(APPEND TVX_QML_FILES
  qml/console/ConsoleShell.qml
  qml/console/ConsoleSidebar.qml
  qml/console/ConsoleAppBar.qml
  qml/console/ConsoleBottomBar.qml
  qml/console/ConsoleNavDrawer.qml
  qml/console/ConsoleNavList.qml
  qml/console/ConsoleNavTile.qml
  qml/console/ConsoleUnavailable.qml
  qml/console/ConsoleFocusRing.qml
)
