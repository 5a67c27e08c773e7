# QML files of the console's overview part (listed in qml_files.cmake's order).
list(APPEND TVX_QML_FILES
  qml/console/sections/OverviewSection.qml
  qml/console/sections/OverviewStatusCard.qml
  qml/console/sections/OverviewQuickActions.qml
  qml/console/sections/OverviewActionTile.qml
)
