pragma ComponentBehavior: Bound

import QtQuick
import Tarvolix

// The narrow form: one small card per order.
Column {
    id: list
    objectName: "ordersCards"
    property OrderListModel orders

    width: parent ? parent.width : 0
    spacing: 10

    Repeater {
        model: list.orders
        delegate: OrdersCardRow {
            required property int index
            objectName: "orderCard" + index
            width: list.width
        }
    }
}
