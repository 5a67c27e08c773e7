# QML files of the console's orders part (listed in qml_files.cmake's order).
list(APPEND TVX_QML_FILES
  qml/console/sections/OrdersSection.qml
)
