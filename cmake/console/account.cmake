# QML files of the console's account part (listed in qml_files.cmake's order).
list(APPEND TVX_QML_FILES
  qml/console/sections/AccountSection.qml
  qml/console/sections/AccountSectionCardNickname.qml
  qml/console/sections/AccountSectionCardEmail.qml
  qml/console/sections/AccountSectionCardPassword.qml
  qml/console/sections/AccountInput.qml
)
