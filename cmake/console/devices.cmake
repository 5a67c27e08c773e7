# QML files of the console's devices part (listed in qml_files.cmake's order).
list(APPEND TVX_QML_FILES
  qml/console/sections/DevicesSection.qml
  qml/console/sections/DevicesSectionEmpty.qml
  qml/console/sections/DevicesSectionRow.qml
)
