pragma ComponentBehavior: Bound

import QtQuick
import Tarvolix

// One row of the orders table, or its header: five cells in relative widths 4 : 2 : 2 : 2 : 3.
Item {
    id: row
    property bool header: false
    // The last data row has no line under it.
    property bool last: false
    property string service
    property string amount
    property string method
    property int status: OrderListModel.Other
    property string statusLabel
    property string statusIcon
    property string time

    readonly property int gap: 12
    readonly property real unit: (width - 4 * gap) / 13

    implicitHeight: cells.height + (header ? 20 : 28)

    // A text cell: white, at most two lines; small, semibold and muted in the header.
    component Cell: Text {
        property bool header
        color: header ? ConsoleTheme.muted : "#FFFFFF"
        font.pixelSize: header ? 12 : 14
        font.weight: header ? Font.DemiBold : Font.Normal
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    Row {
        id: cells
        y: row.header ? 6 : 14
        spacing: row.gap
        Cell { header: row.header; objectName: "serviceCell"; width: 4 * row.unit; text: row.service }
        Cell { header: row.header; objectName: "amountCell"; width: 2 * row.unit; text: row.amount }
        Cell { header: row.header; objectName: "methodCell"; width: 2 * row.unit; text: row.method }
        Item {
            width: 2 * row.unit
            height: row.header ? statusHeader.height : pill.height
            Cell {
                id: statusHeader
                header: true
                visible: row.header
                width: parent.width
                text: row.statusLabel
            }
            OrdersStatusPill {
                id: pill
                visible: !row.header
                // Never wider than its cell.
                width: Math.min(implicitWidth, parent.width)
                status: row.status
                label: row.statusLabel
                icon: row.statusIcon
            }
        }
        Cell { header: row.header; objectName: "timeCell"; width: 3 * row.unit; text: row.time }
    }

    Rectangle {
        visible: row.header || !row.last
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: row.header ? ConsoleTheme.outline : ConsoleTheme.faintOutline
    }
}
