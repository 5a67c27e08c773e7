import QtQuick
import Tarvolix

// The connect button's busy mark: a ring turning once every 900 ms for as long as it is shown.
Spinner {
    objectName: "spinnerIcon"
    implicitWidth: 40
    implicitHeight: 40
    color: Theme.text
    strokeWidth: 3.5
}
