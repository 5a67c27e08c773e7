import QtQuick
import Tarvolix

// An order's status in its tone: paid, pending, failed, refunded, cancelled, or anything else.
ConsolePill {
    property int status: OrderListModel.Other

    objectName: "orderStatus"
    tone: status === OrderListModel.Paid ? ConsoleTheme.success
        : status === OrderListModel.Pending ? ConsoleTheme.warning
        : status === OrderListModel.Failed ? ConsoleTheme.danger
        : status === OrderListModel.Refunded ? ConsoleTheme.soft
        : ConsoleTheme.muted
}
