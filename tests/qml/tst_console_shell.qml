import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

// The console's frame: which layout at which width, navigation from the drawer and the
// sections, re-creation, the sign-out question and the message bar; the demo user signed in.
TestCase {
    id: test
    name: "ConsoleShell"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }

    property ConsoleShell shell: null

    function open(signedIn) {
        if (signedIn)
            verify(TestBackend.signIn("demo@tarvolix.test"));
        Nav.push(Nav.welcomeScreen);
        shell = Nav.push(Nav.consoleScreen);
        tryCompare(h.stack, "busy", false);
        return shell;
    }

    function init() {
        TestBackend.reset();
        TestBackend.signOut();
        h.reset();
        test.width = 420;
        test.height = 760;
    }
    function cleanup() {
        h.stack.clear(StackView.Immediate);
        shell = null;
    }

    function drawer() { return findChild(shell, "consoleDrawer"); }
    function sectionName() { return shell.section ? shell.section.objectName : ""; }

    function test_layout_from_900_data() {
        return [ { tag: "900", width: 900, wide: true, side: 28, top: 26 },
                 { tag: "899", width: 899, wide: false, side: 16, top: 18 } ];
    }
    function test_layout_from_900(data) {
        test.width = data.width;
        open(true);
        compare(shell.wide, data.wide);
        compare(findChild(shell, "consoleSidebar").visible, data.wide);
        compare(findChild(shell, "consoleAppBar").visible, !data.wide);
        compare(findChild(shell, "consoleBottomBar").visible, !data.wide);
        compare(drawer().interactive, !data.wide);
        const title = findChild(shell, "sectionTitle");
        compare(title.visible, data.wide);
        const body = findChild(shell, "consoleBody");
        compare(body.x, data.wide ? 250 : 0);
        const at = shell.section.mapToItem(body.contentItem, 0, 0);
        compare(at.x, data.side);
        compare(at.y, data.wide ? data.top + title.height + 22 : data.top);
        compare(shell.section.width, body.width - 2 * data.side);
        if (!data.wide)
            compare(findChild(shell, "consoleBottomBar").height, 62);
    }

    // Wider than 980 plus margins: centred at 980.
    function test_content_is_centred_and_bounded() {
        test.width = 1600;
        open(true);
        const body = findChild(shell, "consoleBody");
        compare(shell.section.width, 980);
        compare(shell.section.mapToItem(body.contentItem, 0, 0).x, (body.width - 980) / 2);
    }

    function test_resizing_switches_layouts_live() {
        open(true);
        mouseClick(findChild(shell, "bottomItem3"));
        compare(sectionName(), "OrdersSection");
        verify(findChild(shell, "consoleAppBar").visible);
        test.width = 1280;
        tryCompare(findChild(shell, "consoleSidebar"), "visible", true);
        verify(!findChild(shell, "consoleAppBar").visible);
        verify(!findChild(shell, "consoleBottomBar").visible);
        verify(findChild(findChild(shell, "consoleSidebar"), "navTile3").current);
        test.width = 420;
        tryCompare(findChild(shell, "consoleAppBar"), "visible", true);
        compare(sectionName(), "OrdersSection");
    }

    function test_drawer_stays_open_for_the_current_section() {
        open(true);
        mouseClick(findChild(shell, "menuButton"));
        const d = drawer();
        tryCompare(d, "position", 1);
        const first = shell.section;
        mouseClick(findChild(d.contentItem, "navTile0"));     // the overview, shown now
        wait(300);
        compare(d.position, 1);
        verify(shell.section === first);
        mouseClick(findChild(d.contentItem, "navTile1"));
        tryCompare(d, "position", 0);
        compare(sectionName(), "DevicesSection");
        compare(shell.screenState.bodyKey, "devices-0");
    }

    // Esc closes what is open on top first, and the console only after.
    function test_escape_closes_the_drawer_before_the_console() {
        open(true);
        mouseClick(findChild(shell, "menuButton"));
        tryCompare(drawer(), "position", 1);
        keyClick(Qt.Key_Escape);
        tryCompare(drawer(), "position", 0);
        wait(200);
        compare(h.stack.depth, 2);
        keyClick(Qt.Key_Escape);
        tryCompare(h.stack, "depth", 1);
    }

    function test_opens_at_the_section_it_is_given() {
        verify(TestBackend.signIn("demo@tarvolix.test"));
        shell = Nav.push(Nav.consoleScreen, { "initialSection": 3 });  // the orders
        tryCompare(h.stack, "busy", false);
        compare(sectionName(), "OrdersSection");
        compare(shell.screenState.bodyKey, "orders-0");
    }

    function test_bottom_bar_marks_and_switches() {
        open(true);
        const item = findChild(shell, "bottomItem2");
        verify(!item.current);
        mouseClick(item);
        verify(item.current);
        verify(!findChild(shell, "bottomItem0").current);
        compare(sectionName(), "PlansSection");
    }

    // The sections talk to the shell through their two signals; a refresh is a new section.
    function test_sections_navigate_and_refresh() {
        test.width = 1280;
        open(true);
        const overview = shell.section as OverviewSection;
        overview.sectionRequested(ConsoleSection.Devices);
        compare(sectionName(), "DevicesSection");
        compare(findChild(shell, "sectionTitle").text, "设备管理");
        const devices = shell.section as DevicesSection;
        devices.refreshRequested();
        compare(shell.screenState.bodyKey, "devices-1");
        compare(sectionName(), "DevicesSection");
        verify(shell.section !== devices);
        mouseClick(findChild(shell, "navTile1"));               // the current one: no new section
        compare(shell.screenState.bodyKey, "devices-1");
    }

    function test_sign_out_question_data() {
        return [ { tag: "cancel", answer: "cancel" }, { tag: "dismissed with Esc", answer: "esc" },
                 { tag: "Enter on the button it opens with", answer: "enter" } ];
    }
    function test_sign_out_question(data) {
        test.width = 1280;
        open(true);
        mouseClick(findChild(shell, "navSignOut"));
        const dialog = findChild(shell, "signOutDialog");
        tryCompare(dialog, "opened", true);
        compare(dialog.title, "退出登录");
        compare(dialog.body, "确定要退出当前设备吗？");
        compare(findChild(dialog.footer, "cancelButton").text, "取消");
        compare(findChild(dialog.footer, "okButton").text, "退出登录");
        // It opens on the answer that keeps the user signed in.
        tryCompare(findChild(dialog.footer, "cancelButton"), "activeFocus", true);
        if (data.answer === "cancel")
            mouseClick(findChild(dialog.footer, "cancelButton"));
        else if (data.answer === "enter")
            keyClick(Qt.Key_Return);
        else
            keyClick(Qt.Key_Escape);
        tryCompare(dialog, "visible", false);
        wait(200);
        compare(h.stack.depth, 2);
        verify(h.stack.currentItem === shell);
        compare(shell.screenState.email, "demo@tarvolix.test");
        compare(findChild(shell, "sidebarEmail").text, "demo@tarvolix.test");
    }

    function test_sign_out_leaves_for_the_welcome_screen() {
        open(true);
        mouseClick(findChild(shell, "menuButton"));
        tryCompare(drawer(), "position", 1);
        mouseClick(findChild(drawer().contentItem, "navSignOut"));
        const dialog = findChild(shell, "signOutDialog");
        tryCompare(dialog, "opened", true);
        mouseClick(findChild(dialog.footer, "okButton"));
        tryCompare(h.stack, "depth", 1, 10000);
        tryCompare(h.stack, "busy", false);
        compare(h.stack.currentItem.objectName, "WelcomeScreen");
    }

    // Every control of the frame that Tab reaches shows that it has it, and Enter works it.
    function test_focus_is_drawn_and_enter_works() {
        test.width = 1280;
        open(true);
        const tile = findChild(shell, "navTile3");
        tile.forceActiveFocus(Qt.TabFocusReason);
        verify(findChild(tile, "focusRing").visible);
        keyClick(Qt.Key_Return);
        compare(sectionName(), "OrdersSection");
        const back = findChild(shell, "backButton");
        back.forceActiveFocus(Qt.TabFocusReason);
        verify(findChild(back, "focusRing").visible);
        verify(!findChild(tile, "focusRing").visible);
        test.width = 420;
        tryCompare(findChild(shell, "bottomItem1"), "visible", true);
        findChild(shell, "bottomItem1").forceActiveFocus(Qt.TabFocusReason);
        verify(findChild(findChild(shell, "bottomItem1"), "focusRing").visible);
        keyClick(Qt.Key_Enter);
        compare(sectionName(), "DevicesSection");
    }

    function test_email_line_data() {
        return [ { tag: "signed in", signedIn: true }, { tag: "no session", signedIn: false } ];
    }
    function test_email_line(data) {
        test.width = 1280;
        open(data.signedIn);
        compare(findChild(shell, "sidebarEmail").visible, data.signedIn);
    }

    function test_second_message_replaces_the_first() {
        open(true);
        const bar = findChild(shell, "consoleMessageBar");
        ConsoleTheme.showConsoleMessage("first", true);
        tryCompare(bar, "opacity", 1);
        compare(bar.color, ConsoleTheme.danger);
        ConsoleTheme.showConsoleMessage("second");
        compare(findChild(bar, "consoleMessageText").text, "second");
        compare(bar.color, ConsoleTheme.overlay);
        compare(bar.opacity, 1);
        tryCompare(bar, "visible", false, 5000);
    }
}
