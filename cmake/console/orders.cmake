# QML files of the console's orders part (listed in qml_files.cmake's order).
list(APPEND TVX_QML_FILES
  qml/console/sections/OrdersSection.qml
  qml/console/sections/OrdersStatusPill.qml
  qml/console/sections/OrdersTable.qml
  qml/console/sections/OrdersTableRow.qml
  qml/console/sections/OrdersCardList.qml
  qml/console/sections/OrdersCardRow.qml
  qml/console/sections/OrdersPager.qml
  qml/console/sections/OrdersPagerButton.qml
)
