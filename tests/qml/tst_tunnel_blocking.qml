import QtQuick
import QtQuick.Controls
import QtTest
import Tarvolix
import TarvolixTest

// The drawer's switches for traffic outside the tunnel, on the real preferences: blocking is on
// until the user turns it off, the local network is a choice only while blocking is on.
TestCase {
    id: test
    name: "TunnelBlocking"
    when: windowShown
    visible: true
    width: 320
    height: 200

    Component {
        id: switchesComponent
        TunnelBlockingSwitches { width: 320 }
    }
    Component {
        id: stateComponent
        TunnelBlockingState {}
    }

    function cleanup() {
        const st = createTemporaryObject(stateComponent, test);
        st.blockOutsideTunnel = true;
        st.allowLocalNetwork = false;
    }

    function test_switches_change_the_preferences() {
        const switches = createTemporaryObject(switchesComponent, test);
        const block = findChild(switches, "drawerBlockOutsideTunnel");
        const lan = findChild(switches, "drawerAllowLocalNetwork");
        const other = createTemporaryObject(stateComponent, test); // another reader of the same preferences
        compare(other.blockOutsideTunnel, true);
        compare(other.allowLocalNetwork, false);
        verify(lan.enabled);

        mouseClick(findChild(switches, "drawerAllowLocalNetworkSwitch"));
        compare(other.allowLocalNetwork, true);
        mouseClick(block); // the whole row flips it, not only the switch
        compare(other.blockOutsideTunnel, false);
        compare(findChild(switches, "drawerBlockOutsideTunnelSwitch").checked, false);
        verify(!lan.enabled);
        mouseClick(findChild(switches, "drawerBlockOutsideTunnelSwitch"));
        compare(other.blockOutsideTunnel, true);
        verify(lan.enabled);
    }

    Component {
        id: bannerComponent
        TunnelBlockingBanner { width: 320 }
    }

    // The connect screen says so while the firewall is up and the tunnel is not (no stage yet
    // here), and nothing once the firewall is gone.
    function test_banner_follows_the_firewall() {
        const banner = createTemporaryObject(bannerComponent, test);
        compare(banner.visible, false);
        // Up while nothing tries to connect (a start that found an earlier run's firewall): the
        // banner offers the way out.
        TunnelBlockingFeed.setFirewallUp(true);
        compare(banner.visible, true);
        compare(findChild(banner, "tunnelBlockingDisconnect").visible, true);
        verify(!findChild(banner, "tunnelBlockingText").visible);
        TunnelBlockingFeed.setFirewallUp(false);
        compare(banner.visible, false);
    }
}
