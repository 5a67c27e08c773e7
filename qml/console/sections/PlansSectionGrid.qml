pragma ComponentBehavior: Bound

import QtQuick
import Tarvolix

// The plan tiles in rows: three to a row from 860 wide, two from 560, else one; gaps of 14.
Grid {
    id: grid
    objectName: "plansGrid"
    property PlanListModel model
    signal purchaseRequested(int row)

    readonly property int gap: 14
    readonly property int tilesPerRow: width >= 860 ? 3 : width >= 560 ? 2 : 1
    readonly property real tileWidth: (width - (tilesPerRow - 1) * gap) / tilesPerRow

    columns: tilesPerRow
    columnSpacing: gap
    rowSpacing: gap

    Repeater {
        model: grid.model
        PlansSectionTile {
            id: tileItem
            width: grid.tileWidth
            onChosen: grid.purchaseRequested(tileItem.index)
        }
    }
}
