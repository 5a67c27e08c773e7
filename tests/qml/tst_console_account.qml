import QtQuick
import QtTest
import Tarvolix
import TarvolixTest

// The account section drawn from its real state, with the demo account signed in to the
// development service: its two layouts, the inputs, the eyes, submitting and the notice.
TestCase {
    id: test
    name: "ConsoleAccount"
    when: windowShown
    visible: true
    width: 800
    height: 1100

    Component {
        id: sectionComponent
        AccountSection {}
    }

    // Stands in for the shell's message bar.
    QtObject {
        id: bar
        property var shown: []
        function show(text, error) { shown = shown.concat([{ "text": text, "error": error }]); }
    }

    property AccountSection section: null

    function open(width) {
        section = createTemporaryObject(sectionComponent, test, { "width": width });
        verify(section);
        return section;
    }
    function item(name) {
        const found = findChild(section, name);
        verify(found, name);
        return found;
    }
    function typeInto(name, text) {
        const input = item(name);
        input.forceActiveFocus();
        input.selectAll();
        keyClick(Qt.Key_Delete);
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i]);
        compare(input.text, text);
        return input;
    }
    function lastMessage() {
        return bar.shown.length > 0 ? bar.shown[bar.shown.length - 1] : null;
    }

    function init() {
        TestBackend.reset();
        verify(TestBackend.signIn("demo@tarvolix.test"));
        bar.shown = [];
        ConsoleTheme.messageBar = bar;
    }
    function cleanup() {
        ConsoleTheme.messageBar = null;
        section = null;
        TestBackend.signOut();
        TestBackend.reset();
    }

    function test_layout_data() {
        return [{ "tag": "two columns at 760", "width": 760, "twoColumns": true },
                { "tag": "stacked at 759", "width": 759, "twoColumns": false }];
    }
    function test_layout(data) {
        open(data.width);
        const nickname = item("nicknameCard");
        const email = item("emailCard");
        const password = item("passwordCard");
        const at = card => card.mapToItem(section, 0, 0);
        compare(at(nickname).y, 0);
        compare(at(email).x, 0);
        compare(at(email).y, nickname.height + 14);
        if (data.twoColumns) {
            const column = (data.width - 14) / 2;
            compare(nickname.width, column);
            compare(password.width, column);
            compare(at(password).x, column + 14);
            compare(at(password).y, 0);
            compare(section.implicitHeight, Math.max(email.y + email.height, password.height));
        } else {
            for (const card of [nickname, email, password])
                compare(card.width, data.width);
            compare(at(password).x, 0);
            compare(at(password).y, at(email).y + email.height + 14);
            compare(section.implicitHeight, at(password).y + password.height);
        }
        // Who is signed in, read when the section opened.
        compare(item("nicknameInput").text, "Demo User");
        compare(findChild(item("currentEmailField"), "fieldValue").text, "demo@tarvolix.test");
        verify(!item("accountNotice").visible);
    }

    function test_nickname_refuses_a_21st_character_and_submitting_saves() {
        open(760);
        const input = typeInto("nicknameInput", "");
        for (let i = 0; i < 21; ++i)
            keyClick(Qt.Key_N);
        compare(input.text, "n".repeat(20));
        compare(section.screenState.nickname, "n".repeat(20));
        keyClick(Qt.Key_Return);
        verify(section.screenState.savingNickname);
        verify(findChild(item("nicknameSave"), "buttonSpinner").visible);
        verify(item("emailSave").enabled && item("passwordSave").enabled);
        tryCompare(section.screenState, "savingNickname", false, 5000);
        compare(lastMessage(), { "text": App.strings.consoleNicknameSaved, "error": false });
    }

    function test_eyes_flip_their_own_input() {
        open(760);
        const names = ["currentPasswordInput", "newPasswordInput", "confirmPasswordInput"];
        for (const name of names) {
            compare(item(name).echoMode, TextInput.Password, name);
            compare(findChild(item(name), "eyeButton").iconName, "visibility_off");
        }
        for (const flipped of names) {
            mouseClick(findChild(item(flipped), "eyeButton"));
            for (const name of names) {
                const shown = name === flipped;
                compare(item(name).echoMode, shown ? TextInput.Normal : TextInput.Password, flipped + ": " + name);
                compare(findChild(item(name), "eyeButton").iconName, shown ? "visibility" : "visibility_off");
            }
            mouseClick(findChild(item(flipped), "eyeButton"));
            compare(item(flipped).echoMode, TextInput.Password);
        }
    }

    function test_submitting_the_confirmation_saves() {
        open(760);
        typeInto("currentPasswordInput", "demo-password-9");
        typeInto("newPasswordInput", "brand-new-pass-2");
        typeInto("confirmPasswordInput", "brand-new-pass-2");
        keyClick(Qt.Key_Return);
        verify(section.screenState.savingPassword);
        tryCompare(section.screenState, "savingPassword", false, 5000);
        // The service's rule in the interface language, not in English.
        compare(lastMessage(), { "text": App.strings.consoleErrPasswordWrong, "error": true });
        compare(item("currentPasswordInput").text, "demo-password-9");
        compare(item("confirmPasswordInput").text, "brand-new-pass-2");

        // Edited again, saved by the button: all three are emptied.
        typeInto("currentPasswordInput", "demo-password-1");
        mouseClick(item("passwordSave"));
        tryCompare(section.screenState, "savingPassword", false, 5000);
        compare(lastMessage(), { "text": App.strings.consolePasswordSaved, "error": false });
        for (const name of ["currentPasswordInput", "newPasswordInput", "confirmPasswordInput"])
            compare(item(name).text, "", name);
    }

    function test_pending_email_notice_stays_until_closed() {
        open(759);
        const input = typeInto("newEmailInput", "renamed@tarvolix.test");
        keyClick(Qt.Key_Return);
        tryCompare(section.screenState, "savingEmail", false, 5000);
        compare(lastMessage(), { "text": App.strings.consoleEmailPending, "error": false });
        compare(input.text, "");
        compare(findChild(item("currentEmailField"), "fieldValue").text, "demo@tarvolix.test");
        compare(TestBackend.outbox().length, 1);
        const notice = item("accountNotice");
        verify(notice.visible);
        compare(findChild(notice, "noticeText").text, App.strings.consoleEmailPending);
        // The cards move down below the notice and its gap.
        tryVerify(() => item("nicknameCard").mapToItem(section, 0, 0).y === notice.height + 14);

        mouseClick(findChild(notice, "noticeClose"));
        verify(!notice.visible);
        compare(section.screenState.notice, "");
        tryVerify(() => item("nicknameCard").mapToItem(section, 0, 0).y === 0);
    }

    function test_mismatch_sets_the_notice_and_says_nothing() {
        open(760);
        typeInto("currentPasswordInput", "demo-password-1");
        typeInto("newPasswordInput", "Brand-New-Pass");
        typeInto("confirmPasswordInput", "brand-new-pass");
        keyClick(Qt.Key_Return);
        verify(!section.screenState.savingPassword);
        // Beside the fields the user is typing in; the form above does not move.
        const said = item("passwordMismatch");
        verify(said.visible);
        compare(said.text, App.strings.consolePasswordMismatch);
        verify(!item("accountNotice").visible);
        compare(bar.shown.length, 0);
        // Mending the confirmation takes it away.
        typeInto("confirmPasswordInput", "Brand-New-Pass");
        verify(!said.visible);
    }

    // Signed out, the cards give way to the reason and a retry that asks again.
    function test_unavailable_without_a_session() {
        TestBackend.signOut();
        open(760);
        const unavailable = item("accountUnavailable");
        tryCompare(unavailable, "visible", true, 5000);
        compare(findChild(unavailable, "unavailableBody").text, App.strings.consoleUnavailableSignedOut);
        verify(!item("nicknameInput").visible);
        verify(TestBackend.signIn("demo@tarvolix.test"));
        mouseClick(findChild(unavailable, "retryButton"));
        tryCompare(unavailable, "visible", false, 5000);
        verify(item("nicknameInput").visible);
    }
}
