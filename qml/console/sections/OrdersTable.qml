pragma ComponentBehavior: Bound

import QtQuick
import Tarvolix

// The wide form: a header row, then one row per order, columns 4 : 2 : 2 : 2 : 3.
Column {
    id: table
    objectName: "ordersTable"
    property OrderListModel orders

    width: parent ? parent.width : 0

    OrdersTableRow {
        id: header
        objectName: "ordersHeader"
        header: true
        width: table.width
        service: App.strings.consoleOrderService
        amount: App.strings.consoleOrderAmount
        method: App.strings.consoleOrderMethod
        statusLabel: App.strings.consoleOrderStatus
        time: App.strings.consoleOrderTime
    }
    Repeater {
        model: table.orders
        delegate: OrdersTableRow {
            required property int index
            required service
            required amount
            required method
            required status
            required statusLabel
            required statusIcon
            required time
            objectName: "orderRow" + index
            width: table.width
            last: index === table.orders.count - 1
        }
    }
}
