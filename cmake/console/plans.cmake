# QML files of the console's plans part (listed in qml_files.cmake's order).
list(APPEND TVX_QML_FILES
  qml/console/sections/PlansSection.qml
  qml/console/sections/PlansSectionGrid.qml
  qml/console/sections/PlansSectionTile.qml
  qml/console/sections/PlansSectionSpecLine.qml
)
