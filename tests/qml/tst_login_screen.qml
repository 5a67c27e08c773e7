import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

TestCase {
    id: test
    name: "LoginScreen"
    when: windowShown
    visible: true
    width: 420
    height: 760

    Harness { id: h; anchors.fill: parent }
    property LoginScreen screen: null

    function init() {
        TestBackend.reset();
        h.reset();
        screen = Nav.push(Nav.loginScreen);
        tryCompare(h.stack, "busy", false);
    }

    function test_eye_toggles_hidden_password() {
        const field = findChild(screen, "passwordField");
        const eye = findChild(field, "trailingButton");
        field.text = "secret words";
        compare(field.echoMode, TextInput.Password);
        compare(eye.iconName, "visibility_off");
        verify(field.inputMethodHints & Qt.ImhNoPredictiveText);
        verify(field.inputMethodHints & Qt.ImhSensitiveData);
        verify(field.inputMethodHints & Qt.ImhNoAutoUppercase);

        mouseClick(eye);
        compare(field.echoMode, TextInput.Normal);
        compare(eye.iconName, "visibility");
        compare(field.displayText, "secret words");

        mouseClick(eye);
        compare(field.echoMode, TextInput.Password);
        compare(field.displayText, "••••••••••••");
    }

    function test_reset_link_is_dimmed_and_inert_while_a_reset_runs() {
        TestBackend.fault("/auth/v1/recover", 1500);
        const link = findChild(screen, "resetLink");
        compare(link.opacity, 0.7);
        findChild(screen, "emailField").text = "  demo@tarvolix.test ";

        mouseClick(link);
        verify(screen.screenState.resetRunning);
        tryCompare(link, "opacity", 0.35);
        verify(!link.enabled);
        verify(findChild(screen, "loginButton").enabled);   // signing in stays possible

        tryCompare(screen.screenState, "resetRunning", false, 10000);
        tryCompare(link, "opacity", 0.7);
        compare(h.messages.currentText, App.strings.resetSent + "\n" + App.strings.resetSentHint);
    }

    function test_empty_fields_message() {
        findChild(screen, "emailField").text = "   ";
        findChild(screen, "passwordField").text = "x";
        mouseClick(findChild(screen, "loginButton"));
        compare(h.messages.currentText, "请输入邮箱和密码");
    }

    function test_signing_in_opens_the_signed_in_screen_on_top() {
        findChild(screen, "emailField").text = "demo@tarvolix.test";
        findChild(screen, "passwordField").text = "demo-password-1";
        mouseClick(findChild(screen, "loginButton"));
        tryCompare(h.stack, "depth", 2, 10000);
        tryCompare(h.stack, "busy", false);
        compare(h.stack.currentItem.objectName, "ConnectScreen");
        compare(h.stack.get(0), screen);
    }

    // Refused as unconfirmed: our own text, and a way to send the confirmation again (by key).
    function test_an_unconfirmed_address_is_offered_a_resend() {
        const link = findChild(screen, "resendConfirmationLink");
        verify(!link.visible);
        findChild(screen, "emailField").text = "unconfirmed@tarvolix.test";
        findChild(screen, "passwordField").text = "unconfirmed-password-1";
        mouseClick(findChild(screen, "loginButton"));
        tryVerify(() => link.visible, 10000);
        compare(h.messages.currentText, App.strings.authEmailNotConfirmed);
        compare(findChild(link, "actionLabel").text, App.strings.loginResendConfirmation);
        link.forceActiveFocus(Qt.TabFocusReason);
        verify(link.visualFocus);
        compare(findChild(link, "focusRing").border.width, 1.5); // underlined at rest: a ring shows the focus
        keyClick(Qt.Key_Space);
        tryCompare(screen.screenState, "resending", false, 10000);
        tryVerify(() => TestBackend.outbox().length === 1, 10000);
        compare(TestBackend.outbox()[0].kind, "signup");
        findChild(screen, "emailField").text = "demo@tarvolix.test";
        verify(!link.visible);
    }

    // Two refusals queued, then a good sign-in: neither follows onto the connect screen.
    function test_a_refusal_does_not_follow_into_the_app() {
        const email = findChild(screen, "emailField"), password = findChild(screen, "passwordField");
        email.text = "demo@tarvolix.test";
        password.text = "wrong-1";
        screen.screenState.signIn();
        tryCompare(h.messages, "currentText", App.strings.authInvalidCredentials, 10000);
        password.text = "wrong-2";
        screen.screenState.signIn();
        tryCompare(h.messages, "pending", 1, 10000);
        password.text = "demo-password-1";
        mouseClick(findChild(screen, "loginButton"));
        tryVerify(() => isConnect(h.stack.currentItem), 10000);
        verify(!h.messages.showing);
        compare(h.messages.pending, 0);
    }

    function isConnect(item) { return item && item.objectName === "ConnectScreen"; }

    // A sign-in answer that comes after the user opened registration still leads into the app.
    function test_a_late_sign_in_still_leads_into_the_app() {
        TestBackend.fault("/auth/v1/token", 1200);
        findChild(screen, "emailField").text = "demo@tarvolix.test";
        findChild(screen, "passwordField").text = "demo-password-1";
        mouseClick(findChild(screen, "loginButton"));
        mouseClick(findChild(screen, "signUpLine"));
        tryCompare(h.stack, "busy", false);
        compare(h.stack.currentItem.objectName, "RegisterScreen");
        tryVerify(function () { return isConnect(h.stack.currentItem); }, 10000);
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 1);
    }

    // Two taps, two successes: one connect screen.
    function test_a_second_success_opens_nothing_more() {
        TestBackend.fault("/auth/v1/token", 600);
        findChild(screen, "emailField").text = "demo@tarvolix.test";
        findChild(screen, "passwordField").text = "demo-password-1";
        mouseClick(findChild(screen, "loginButton"));
        mouseClick(findChild(screen, "loginButton"));
        tryVerify(function () { return isConnect(h.stack.currentItem); }, 10000);
        wait(1500);
        tryCompare(h.stack, "busy", false);
        compare(h.stack.depth, 2);
        compare(h.stack.get(0), screen);
    }
}
