import QtQuick
import QtQuick.Shapes
import Tarvolix

// The connect area's dashed ring: 36 arcs of 5.5° every 10°, stroke 1.5, radius half the
// width minus 2. One path, built once per size, so turning it costs no new geometry.
Shape {
    id: root
    property color color: Theme.text

    antialiasing: true

    readonly property string _path: {
        const cx = width / 2, cy = height / 2, r = width / 2 - 2;
        const step = 0.17453292519943295, sweep = 0.09599310885968813;
        let d = "";
        for (let i = 0; i < 36; ++i) {
            const a = i * step, b = a + sweep;
            d += "M " + (cx + r * Math.cos(a)) + " " + (cy + r * Math.sin(a))
               + " A " + r + " " + r + " 0 0 1 " + (cx + r * Math.cos(b)) + " " + (cy + r * Math.sin(b)) + " ";
        }
        return d;
    }

    ShapePath {
        strokeColor: root.color
        strokeWidth: 1.5
        fillColor: "transparent"
        capStyle: ShapePath.FlatCap
        PathSvg { path: root._path }
    }
}
