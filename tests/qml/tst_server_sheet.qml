import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

// The server sheet: its rows, marks and badges, the choice, and the empty state with retry.
TestCase {
    id: test
    name: "ServerSheet"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Component {
        id: sheetComponent
        ServerSheet {}
    }

    // Rows of the real list model (ServerRows); "locked" as the selection would mark them.
    readonly property var catalog: [
        { "id": "de-fra-1", "name": "Germany", "countryKey": "countryGermany", "flag": "🇩🇪", "isPremium": true, "locked": true },
        { "id": "hk-1", "name": "Hong Kong", "countryKey": "countryHongKong", "flag": "🇭🇰", "isPremium": false, "locked": false, "place": "Hong Kong" },
        { "id": "hk-2", "name": "Hong Kong", "countryKey": "countryHongKong", "flag": "🇭🇰", "isPremium": false, "locked": false, "place": "Hong Kong 2", "isFull": true },
        { "id": "x-1", "name": "Atlantis", "countryKey": "", "flag": "", "isPremium": false, "locked": false },
    ]
    function servers(rows) { return ServerRows.list(rows); }

    function init() { App.setLocale("zh"); }

    function openSheet(props) {
        const sheet = createTemporaryObject(sheetComponent, test, props);
        sheet.open();
        tryCompare(sheet, "position", 1);
        return sheet;
    }
    function row(sheet, i) {
        const list = findChild(sheet.contentItem, "serverList");
        list.positionViewAtIndex(i, ListView.Contain);
        return findChild(list, "serverRow" + i);
    }

    function test_sheet_is_sixty_percent_of_the_window() {
        const sheet = openSheet({ "servers": servers(catalog) });
        compare(sheet.height, Math.round(test.height * 0.6));
        compare(findChild(sheet.contentItem, "sheetTitle").text, App.strings.selectServer);
    }

    function test_rows_marks_and_badges() {
        const sheet = openSheet({ "servers": servers(catalog), "selectedName": "Hong Kong" });
        compare(findChild(row(sheet, 0), "rowFlag").text, "🇩🇪");
        compare(findChild(row(sheet, 0), "rowCountry").text, "德国");
        verify(findChild(row(sheet, 0), "lockBadge").visible);        // the account may not use it
        verify(!findChild(row(sheet, 1), "lockBadge").visible);
        // Without an id, rows sharing the selected name are all marked; with one, only that row.
        verify(!findChild(row(sheet, 0), "checkMark").visible);
        verify(findChild(row(sheet, 1), "checkMark").visible);
        verify(findChild(row(sheet, 2), "checkMark").visible);
        sheet.selectedId = "hk-2";
        verify(!findChild(row(sheet, 1), "checkMark").visible);
        verify(findChild(row(sheet, 2), "checkMark").visible);
        sheet.selectedId = "";
        verify(findChild(row(sheet, 1), "rowCountry").font.bold);
        verify(!findChild(row(sheet, 0), "rowCountry").font.bold);
        compare(findChild(row(sheet, 3), "rowCountry").text, "Atlantis");
        compare(findChild(row(sheet, 3), "rowFlag").text, "");
        // Country names follow a language switch.
        App.setLocale("en");
        compare(findChild(row(sheet, 0), "rowCountry").text, "Germany");
        App.setLocale("zh");
        // The marks follow the account: a free server can be locked too (nothing left to use).
        ServerRows.set(sheet.servers, catalog.map(function (s) { return Object.assign({}, s, { "locked": !s.isPremium }); }));
        verify(!findChild(row(sheet, 0), "lockBadge").visible);
        verify(findChild(row(sheet, 1), "lockBadge").visible);
    }

    // Two rows of one country: the second says its own name, and that it is full.
    function test_rows_of_one_country_tell_themselves_apart() {
        const sheet = openSheet({ "servers": servers(catalog) });
        compare(findChild(row(sheet, 1), "rowCountry").text, findChild(row(sheet, 2), "rowCountry").text);
        verify(!findChild(row(sheet, 1), "rowPlace").visible); // its name is the country's
        verify(findChild(row(sheet, 2), "rowPlace").visible);
        compare(findChild(row(sheet, 2), "rowPlace").text, "Hong Kong 2");
        verify(!findChild(row(sheet, 1), "fullBadge").visible);
        const full = findChild(row(sheet, 2), "fullBadge");
        verify(full.visible);
        // the badge sits beside the names, not over them
        const place = findChild(row(sheet, 2), "rowPlace");
        verify(place.mapToItem(sheet.contentItem, place.width, 0).x <= full.mapToItem(sheet.contentItem, 0, 0).x);
    }

    function test_tapping_a_locked_row_still_selects_it_and_closes() {
        const sheet = openSheet({ "servers": servers(catalog) });
        const chosen = spyOn(sheet, "serverSelected");
        mouseClick(row(sheet, 0));
        compare(chosen.count, 1);
        compare(chosen.signalArguments[0][0], 0);
        tryCompare(sheet, "position", 0);
        verify(!sheet.opened);
    }

    function test_empty_state_with_retry() {
        const sheet = openSheet({ "servers": servers([]), "emptyMessage": App.strings.catalogNoBackend });
        verify(!findChild(sheet.contentItem, "serverList").visible);
        verify(findChild(sheet.contentItem, "emptyState").visible);
        compare(findChild(sheet.contentItem, "emptyMessage").text, "请先登录以加载服务器列表。");
        const retry = findChild(sheet.contentItem, "retryButton");
        compare(retry.text, App.strings.retry);
        const asked = spyOn(sheet, "retryRequested");
        mouseClick(retry);
        compare(asked.count, 1);
        sheet.retrying = true;
        sheet.retryEnabled = false;
        compare(retry.text, "…");
        verify(!retry.enabled);
        mouseClick(retry);
        compare(asked.count, 1);
    }

    function test_loading_state_is_its_own() {
        const sheet = openSheet({ "servers": servers([]), "loading": true, "emptyMessage": App.strings.catalogFailed });
        verify(findChild(sheet.contentItem, "loadingState").visible);
        verify(!findChild(sheet.contentItem, "emptyState").visible); // no cloud, no retry
        verify(!findChild(sheet.contentItem, "retryButton").visible);
        compare(findChild(sheet.contentItem, "loadingMessage").text, "正在加载服务器列表…");
        App.setLocale("en");
        compare(findChild(sheet.contentItem, "loadingMessage").text, "Loading the server list…");
        App.setLocale("zh");
        sheet.loading = false;
        verify(!findChild(sheet.contentItem, "loadingState").visible);
        verify(findChild(sheet.contentItem, "emptyState").visible);
        // A list that is there stays while a reload runs.
        ServerRows.set(sheet.servers, catalog);
        sheet.loading = true;
        verify(findChild(sheet.contentItem, "serverList").visible);
        verify(!findChild(sheet.contentItem, "loadingState").visible);
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
    function spyOn(target: QtObject, signalName: string): SignalSpy {
        return signalSpy.createObject(test, { "target": target, "signalName": signalName }) as SignalSpy;
    }
}
