import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

// The devices section drawn from its real state: fed rows, and one removal through the
// development service.
TestCase {
    id: test
    name: "ConsoleDevices"
    when: windowShown
    visible: true
    width: 760
    height: 800

    ConsoleMessage { id: bar; anchors.fill: parent; z: 10; duration: 5000 }

    Component {
        id: stateComponent
        DevicesSectionState { autoStart: false }
    }
    Component {
        id: sectionComponent
        DevicesSection { width: 640 }
    }
    SignalSpy { id: refreshSpy; signalName: "refreshRequested" }

    readonly property var twoRows: [
        { "id": "d1", "name": "Work Mac", "device_type": "macOS", "ip_address": "203.0.113.10",
          "is_active": true, "last_connected_at": "2025-03-07T09:05:00Z" },
        { "id": "d2", "name": "   ", "device_type": "Windows 11", "is_active": "true" }
    ]

    // Fed states outlive their sections (temporary objects go in the order they were made), so
    // they are let go at the start of the next test.
    property var fedStates: []
    function fedState() {
        const st = stateComponent.createObject(test);
        fedStates.push(st);
        return st;
    }
    function dropFedStates() {
        for (const st of fedStates)
            st.destroy();
        fedStates = [];
    }

    function init() {
        dropFedStates();
        TestBackend.reset();
        App.setLocale("en");
        ConsoleTheme.messageBar = bar;
        bar.currentText = "";
        refreshSpy.clear();
    }
    function cleanupTestCase() {
        dropFedStates();
        App.setLocale("zh");
    }
    function cleanup() {
        TestBackend.signOut();
        ConsoleTheme.messageBar = null;
    }

    // A section on a fed state (rows given) or on its own (it loads from the service).
    function open(rows) {
        let props = {};
        if (rows !== undefined) {
            props.screenState = fedState();
            DevicesFeed.show(props.screenState, { "devices": rows });
        }
        const section = createTemporaryObject(sectionComponent, test, props);
        refreshSpy.target = section;
        return section;
    }
    function row(section, i) { return findChild(section, "deviceRow" + i); }

    function openDialog(section, i) {
        const r = row(section, i);
        // A frame comes at once while the list is still being laid out; a still scene sends none,
        // and the wait would run out its 5 s.
        waitForRendering(section, 300);
        mouseClick(findChild(r, "removeButton"));
        const dialog = findChild(r, "removeDialog");
        tryCompare(dialog, "opened", true);
        return dialog;
    }

    function test_loading_card() {
        const st = fedState();
        const section = createTemporaryObject(sectionComponent, test, { "screenState": st });
        verify(findChild(section, "devicesLoading").visible);
        compare(findChild(section, "consoleLoading").height, 220);
        verify(!findChild(section, "devicesCard").visible);
        compare(section.implicitHeight, findChild(section, "devicesLoading").implicitHeight);
    }

    function test_rows_pill_and_meta() {
        const section = open(twoRows);
        verify(findChild(section, "devicesCard").visible);
        verify(!findChild(section, "devicesEmpty").visible);
        compare(findChild(section, "deviceCount").text, "2 registered");
        const mac = row(section, 0), pc = row(section, 1);
        compare(findChild(mac, "deviceName").text, "Work Mac");
        compare(findChild(mac, "platformIcon").name, "laptop_mac");
        verify(findChild(mac, "activePill").visible);
        const meta = findChild(mac, "deviceMeta").text;
        verify(meta.startsWith("MacOS · 203.0.113.10  ·  Last seen 2025/3/"), meta);
        compare(findChild(pc, "deviceName").text, "Unknown device");
        compare(findChild(pc, "platformIcon").name, "laptop_windows");
        verify(!findChild(pc, "activePill").visible);  // "true" as text is not active
        compare(findChild(pc, "deviceMeta").text, "Windows 11");
        compare(pc.y - (mac.y + mac.height), 10);
        compare(section.implicitHeight, findChild(section, "devicesCard").implicitHeight);
        verify(section.implicitHeight > mac.height + pc.height);
    }

    // None registered and "could not be read" are two states: only the second offers a retry,
    // and it shows no count, because none is known.
    function test_empty_and_unavailable_data() {
        return [{ tag: "signed out", failure: "not_signed_in", body: "consoleUnavailableSignedOut" },
                { tag: "unreachable", failure: "unreachable", body: "consoleUnavailableUnreachable" },
                { tag: "failing service", failure: "query_failed", body: "consoleUnavailableFailed" }];
    }
    function test_empty_and_unavailable(data) {
        const st = fedState();
        const section = createTemporaryObject(sectionComponent, test, { "screenState": st });
        DevicesFeed.show(st, { "devices": [], "failure": data.failure });
        const empty = findChild(section, "devicesEmpty");
        const unavailable = findChild(section, "devicesUnavailable");
        verify(!empty.visible);
        verify(unavailable.visible);
        compare(unavailable.title, App.strings.consoleDevicesUnavailable);
        compare(findChild(unavailable, "unavailableBody").text, App.strings[data.body]);
        verify(findChild(unavailable, "retryButton").visible);
        verify(!findChild(section, "deviceCount").visible);
        DevicesFeed.show(st, { "devices": [] });
        verify(empty.visible);
        verify(!unavailable.visible);
        compare(empty.title, App.strings.consoleNoDevices);
        compare(findChild(section, "deviceCount").text, "0 registered");
    }

    // The retry asks the service again: after a failing load, the rows once it answers.
    function test_retry_loads_again() {
        verify(TestBackend.signIn("demo@tarvolix.test"));
        TestBackend.fault("/rest/v1/devices", 0, 500);
        const section = open();
        tryCompare(section.screenState, "loading", false, 5000);
        const unavailable = findChild(section, "devicesUnavailable");
        verify(unavailable.visible);
        TestBackend.reset();
        verify(TestBackend.signIn("demo@tarvolix.test"));
        mouseClick(findChild(unavailable, "retryButton"));
        tryCompare(section.screenState, "loading", false, 5000);
        verify(!unavailable.visible);
        compare(section.screenState.devices.count, 3);
    }

    // On a narrow row the last-seen time is never cut off: it takes a line of its own.
    function test_last_seen_shown_when_narrow_data() {
        return [{ tag: "640 wide: one line", width: 640, split: false },
                // The card's width in a 420 window.
                { tag: "348 wide: two lines", width: 348, split: true }];
    }
    function test_last_seen_shown_when_narrow(data) {
        const section = open(twoRows);
        section.width = data.width;
        waitForRendering(section);
        const mac = row(section, 0);
        compare(findChild(mac, "deviceMeta").visible, !data.split);
        compare(findChild(mac, "deviceMetaSeen").visible, data.split);
        const seen = data.split ? findChild(mac, "deviceMetaSeen") : findChild(mac, "deviceMeta");
        verify(seen.text.indexOf("Last seen 2025/3/") >= 0, seen.text);
        verify(!seen.truncated, seen.text);
        if (data.split)
            compare(findChild(mac, "deviceMetaWhere").text, "MacOS · 203.0.113.10");
        // A row with nothing to split keeps its one line.
        verify(findChild(row(section, 1), "deviceMeta").visible);
    }

    function test_spinner_replaces_the_delete_button() {
        const section = open(twoRows);
        DevicesFeed.removing(section.screenState, "d2");
        verify(findChild(row(section, 1), "removingSpinner").visible);
        verify(!findChild(row(section, 1), "removeButton").visible);
        verify(!findChild(row(section, 0), "removingSpinner").visible);
        verify(findChild(row(section, 0), "removeButton").visible);  // the others stay usable
        DevicesFeed.removing(section.screenState, "d1");
        verify(findChild(row(section, 0), "removingSpinner").visible);
        verify(!findChild(row(section, 1), "removingSpinner").visible);
    }

    // Cancel and a dismissal both answer no: nothing is sent (without a session a removal would
    // come back with an error message).
    function test_dialog_cancel_sends_nothing() {
        const section = open(twoRows);
        let dialog = openDialog(section, 1);
        compare(dialog.title, "Remove device");
        compare(findChild(dialog, "removeDialogBody").text,
                App.fill("consoleRemoveDeviceBody", { "name": "Unknown device" }));
        compare(findChild(dialog.footer, "cancelButton").text, "Cancel");
        compare(findChild(dialog.footer, "okButton").text, "Remove");
        mouseClick(findChild(dialog.footer, "cancelButton"));
        tryCompare(dialog, "visible", false);

        dialog = openDialog(section, 0);
        keyClick(Qt.Key_Escape);
        tryCompare(dialog, "visible", false);

        // It opens on Cancel: Enter keeps the device.
        dialog = openDialog(section, 0);
        tryCompare(findChild(dialog.footer, "cancelButton"), "activeFocus", true);
        keyClick(Qt.Key_Return);
        tryCompare(dialog, "visible", false);

        wait(200);
        compare(section.screenState.removingId, "");
        compare(bar.currentText, "");
        compare(refreshSpy.count, 0);
        compare(section.screenState.devices.count, 2);
    }

    function test_confirm_removes_and_asks_for_a_refresh() {
        verify(TestBackend.signIn("demo@tarvolix.test"));
        const section = open();
        tryCompare(section.screenState, "loading", false, 5000);
        compare(section.screenState.devices.count, 3);
        compare(findChild(row(section, 1), "deviceName").text, "Home PC");
        TestBackend.fault("/rest/v1/devices", 800);  // the removal takes a while
        const dialog = openDialog(section, 1);
        mouseClick(findChild(dialog.footer, "okButton"));
        tryCompare(dialog, "visible", false);
        verify(findChild(row(section, 1), "removingSpinner").visible);
        verify(!findChild(row(section, 0), "removingSpinner").visible);
        compare(refreshSpy.count, 0);
        tryCompare(refreshSpy, "count", 1, 5000);
        compare(bar.currentText, "Device removed.");
        verify(!bar.currentError);
        compare(findChild(row(section, 1), "deviceName").text, "iPhone");
    }
}
