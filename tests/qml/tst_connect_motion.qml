import QtQuick
import QtTest
import Tarvolix

// The connect area's decorative motion: where the turning circle's dashes lie and how far each
// pulse ring has grown at a given moment of its period.
TestCase {
    id: test
    name: "ConnectMotion"
    when: windowShown
    visible: true
    width: 240
    height: 240

    Component {
        id: circleComponent
        DashedCircle { width: 240; height: 240 }
    }
    Component {
        id: ringsComponent
        PulseRings { width: 240; height: 240 }
    }
    Component {
        id: buttonComponent
        ConnectButton {}
    }

    function stateLayers(item) {
        let found = item.objectName === "stateLayer" ? [item] : [];
        for (let i = 0; i < item.children.length; ++i)
            found = found.concat(stateLayers(item.children[i]));
        return found;
    }

    function dashes(circle) {
        const wheel = findChild(circle, "dashWheel");
        const found = [];
        for (let i = 0; i < wheel.children.length; ++i)
            if (wheel.children[i].width > 0 && wheel.children[i].height > 0)
                found.push(wheel.children[i]);
        return found;
    }

    // A dash's two ends, in the circle's coordinates.
    function ends(circle, dash) {
        return [dash.mapToItem(circle, 0, dash.height / 2), dash.mapToItem(circle, dash.width, dash.height / 2)];
    }

    function test_dashesCoverTheArcs_data() {
        return [
            { tag: "unturned", turn: 0 },
            { tag: "a quarter turn", turn: 0.25 },
            { tag: "most of a turn", turn: 0.9 }
        ];
    }

    // Arc i runs from 10 i degrees to 10 i + 5.5 on the circle of radius 118 about the centre,
    // all of it moved on by the turn.
    function test_dashesCoverTheArcs(data) {
        const circle = createTemporaryObject(circleComponent, test, { "turn": data.turn });
        const found = dashes(circle);
        compare(found.length, 36);
        const r = 118;
        const expected = [];
        for (let i = 0; i < 36; ++i) {
            const a = (i * 10 + data.turn * 360) * Math.PI / 180;
            const b = a + 5.5 * Math.PI / 180;
            expected.push([Qt.point(120 + r * Math.cos(a), 120 + r * Math.sin(a)),
                           Qt.point(120 + r * Math.cos(b), 120 + r * Math.sin(b))]);
        }
        for (const dash of found) {
            const [p, q] = ends(circle, dash);
            // Its arc: the one whose ends lie where this dash's do (either way round).
            const hit = expected.some(function (e) {
                const d1 = Math.hypot(p.x - e[0].x, p.y - e[0].y) + Math.hypot(q.x - e[1].x, q.y - e[1].y);
                const d2 = Math.hypot(p.x - e[1].x, p.y - e[1].y) + Math.hypot(q.x - e[0].x, q.y - e[0].y);
                return Math.min(d1, d2) < 0.2;
            });
            verify(hit, "a dash off every arc: " + p + " " + q);
            compare(dash.height, 1.5);
        }
    }

    function test_ringScales_data() {
        // Outer (0.65 to 1.35 from 20 % of the period), middle (0.75 to 1.25 from 10 %), inner
        // (0.85 to 1.15 from the start); the ease-in-out curve is half way at its middle.
        return [
            { tag: "start", ms: 0, scales: [0.65, 0.75, 0.85] },
            { tag: "outer still waiting", ms: 400, scales: [0.65, 0.75 + 0.5 * 0.0245, 0.85 + 0.3 * 0.0817] },
            { tag: "inner half way", ms: 1000, scales: [0.65 + 0.7 * 0.2928, 0.75 + 0.5 * 0.4050, 1.0] },
            { tag: "outer half way", ms: 1200, scales: [1.0, 0.75 + 0.5 * 0.5950, 0.85 + 0.3 * 0.6681] },
            { tag: "a period later, over again", ms: 2000, scales: [0.65, 0.75, 0.85] },
            { tag: "second period like the first", ms: 3000, scales: [0.65 + 0.7 * 0.2928, 0.75 + 0.5 * 0.4050, 1.0] }
        ];
    }

    function test_ringScales(data) {
        const rings = createTemporaryObject(ringsComponent, test, { "pulsing": true, "elapsedMs": data.ms });
        const byWidth = {};
        for (let i = 0; i < rings.children.length; ++i)
            byWidth[rings.children[i].width] = rings.children[i];
        const order = [196, 172, 148];
        for (let i = 0; i < 3; ++i) {
            const ring = byWidth[order[i]];
            verify(ring && ring.visible);
            fuzzyCompare(ring.scale, data.scales[i], 0.004, "ring " + order[i]);
        }
    }

    function test_ringsHiddenUnlessPulsing() {
        const rings = createTemporaryObject(ringsComponent, test, { "pulsing": false, "elapsedMs": 700 });
        for (let i = 0; i < rings.children.length; ++i)
            verify(!rings.children[i].visible);
        rings.pulsing = true;
        for (let i = 0; i < rings.children.length; ++i)
            verify(rings.children[i].visible);
    }

    // The software renderer keeps a colour table for each opacity a gradient is drawn at: the
    // button's gradients are faded only as textures (a state's cross-fade, the screen's fade),
    // and drawn straight only when nothing moves over them or fades them.
    function test_gradientsFadeOnlyAsTextures() {
        const button = createTemporaryObject(buttonComponent, test, { "busy": true });
        const layers = stateLayers(button);
        compare(layers.length, 6);
        tryVerify(() => layers.every(l => l.opacity === 0 || l.opacity === 1));
        verify(layers.every(l => !l.visible || l.layer.enabled), "pulsing: under the rings");

        button.busy = false; // the busy colours fade out, the idle ones in
        wait(200);
        const fading = layers.filter(l => l.visible && l.opacity < 1);
        compare(fading.length, 4);
        verify(fading.every(l => l.layer.enabled), "a cross-fade fades textures");

        tryVerify(() => layers.every(l => l.opacity === 0 || l.opacity === 1));
        verify(layers.every(l => !l.layer.enabled), "at rest: drawn straight");

        button.fading = true;
        verify(layers.every(l => l.visible === l.layer.enabled), "the screen fades textures");
    }
}
