"""The development OpenVPN server against a real openvpn client in a namespace of its own."""

import itertools
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

from devserver.openvpn_server import TEST_NAME, OpenVpnServer, ping  # noqa: E402


def _missing_prerequisite():
    if os.geteuid() != 0:
        return "needs root to create network namespaces"
    if not os.path.exists("/dev/net/tun"):
        return "needs /dev/net/tun"
    if not (shutil.which("openvpn") or os.path.exists("/usr/sbin/openvpn")):
        return "needs the openvpn program"
    return None


_client_numbers = itertools.count()
OPENVPN = shutil.which("openvpn") or "/usr/sbin/openvpn"
CONNECTED = "Initialization Sequence Completed"


def _ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True)


def _netns_exists(name):
    listing = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    return any(line.split()[0] == name for line in listing.splitlines() if line.strip())


@unittest.skipIf(_missing_prerequisite(), f"OpenVPN server tests skipped: {_missing_prerequisite()}")
class OpenVpnServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        workdir = tempfile.mkdtemp(prefix="tvx-ovpn-test-")
        cls.addClassCleanup(shutil.rmtree, workdir, True)
        cls.server = OpenVpnServer(workdir, log=lambda line: None)
        cls.addClassCleanup(cls.server.stop)
        cls.server.start()
        cls.server.add_credentials("device-a", "right-password-1")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tvx-ovpn-client-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.netns = self._client_namespace()

    def _client_namespace(self):
        """A namespace wired straight to the server's, with a route to the address that
        the profile dials."""
        number = next(_client_numbers)
        name = f"tvx-cli-{os.getpid()}-{number}"
        inside, outside = f"tvc{os.getpid()}a{number}", f"tvc{os.getpid()}b{number}"
        net = f"10.215.{number % 250}"
        _ip("netns", "add", name)
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", name], capture_output=True)
        _ip("link", "add", inside, "netns", name, "type", "veth", "peer", "name", outside, "netns", self.server.netns)
        self.addCleanup(subprocess.run, ["ip", "-n", self.server.netns, "link", "delete", outside], capture_output=True)
        _ip("-n", name, "addr", "add", f"{net}.1/30", "dev", inside)
        _ip("-n", self.server.netns, "addr", "add", f"{net}.2/30", "dev", outside)
        for ns, dev in ((name, inside), (name, "lo"), (self.server.netns, outside)):
            _ip("-n", ns, "link", "set", dev, "up")
        _ip("-n", name, "route", "add", f"{self.server.server_address}/32", "via", f"{net}.2")
        return name

    def _run_client(self, username, password):
        profile = Path(self.dir, "client.ovpn")
        profile.write_text(self.server.client_profile())
        creds = Path(self.dir, "client.auth")
        creds.touch(mode=0o600)
        creds.write_text(f"{username}\n{password}\n")
        log = Path(self.dir, "client.log")
        process = subprocess.Popen(
            ["ip", "netns", "exec", self.netns, OPENVPN, "--config", str(profile),
             "--auth-user-pass", str(creds), "--log", str(log)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process, log

    def _wait_for(self, log, text, process=None, count=1, timeout=40):
        """Wait until text occurs count times in the client log; fail with the log."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            content = log.read_text(errors="replace") if log.exists() else ""
            if content.count(text) >= count:
                return content
            if process is not None and process.poll() is not None:
                break
            time.sleep(0.1)
        self.fail(f"client log never showed {text!r}:\n{log.read_text(errors='replace') if log.exists() else ''}")

    def test_issued_credentials_open_a_tunnel_that_carries_traffic(self):
        process, log = self._run_client("device-a", "right-password-1")
        self._wait_for(log, CONNECTED, process)
        self.assertTrue(ping(self.server.tunnel_server_ip, netns=self.netns))

    def test_full_tunnel_profile_takes_the_pushed_route_and_resolver(self):
        # The server pushes a default route and its resolver; only the full profile takes them.
        self.addCleanup(self.server.set_full_tunnel, False)
        lookup = ("import socket, struct, sys; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(3); "
                  "q = struct.pack('!HHHHHH', 7, 256, 1, 0, 0, 0) + b''.join(bytes([len(p)]) + p.encode() "
                  "for p in sys.argv[2].split('.')) + b'\\0\\0\\1\\0\\1'; s.sendto(q, (sys.argv[1], 53)); "
                  "r = s.recv(512); print(socket.inet_ntoa(r[-4:]) if r[7] else 'none')")
        for full in (False, True):
            with self.subTest(full=full):
                self.server.set_full_tunnel(full)
                self.assertEqual('pull-filter ignore "dhcp-option"' in self.server.client_profile(), not full)
                Path(self.dir, "client.log").unlink(missing_ok=True)  # no lines of the run before
                process, log = self._run_client("device-a", "right-password-1")
                content = self._wait_for(log, CONNECTED, process)
                self.assertIn("redirect-gateway def1", content)  # what the server pushed, in the reply
                self.assertEqual("removed by filter: 'redirect-gateway def1'" in content, not full)
                answer = subprocess.run(["ip", "netns", "exec", self.netns, sys.executable, "-c", lookup,
                                         self.server.tunnel_server_ip, TEST_NAME],
                                        capture_output=True, text=True, timeout=20)
                self.assertEqual(answer.stdout.strip(), self.server.tunnel_server_ip, answer.stderr)
                process.kill()
                process.wait()

    def test_refused_sign_ins_end_in_auth_failed(self):
        self.server.add_credentials("device-gone", "gone-password-1")
        self.server.remove_credentials("device-gone")
        cases = [
            ("wrong password", "device-a", "wrong-password-1"),
            ("unknown user", "device-nobody", "right-password-1"),
            ("removed credentials", "device-gone", "gone-password-1"),
        ]
        for label, username, password in cases:
            with self.subTest(label):
                process, log = self._run_client(username, password)
                content = self._wait_for(log, "AUTH_FAILED", process)
                self.assertNotIn(CONNECTED, content)
                process.wait(timeout=20)

    def test_connected_client_sees_the_server_go_and_come_back(self):
        process, log = self._run_client("device-a", "right-password-1")
        self._wait_for(log, CONNECTED, process)
        for attempt, notify in enumerate((False, True), start=2):
            with self.subTest(notify_clients=notify):
                self.server.stop_server_process(notify_clients=notify)
                self._wait_for(log, "SIGUSR1", process, count=attempt - 1)
                self.assertFalse(ping(self.server.tunnel_server_ip, netns=self.netns, timeout=1))
                self.server.start_server_process()
                self._wait_for(log, CONNECTED, process, count=attempt)
                self.assertTrue(ping(self.server.tunnel_server_ip, netns=self.netns))

    def test_credential_file_keeps_only_salted_digests(self):
        path = Path(self.server._path("credentials.json"))
        self.assertEqual(path.stat().st_mode & 0o777, 0o600)
        self.assertNotIn("right-password-1", path.read_text())


@unittest.skipIf(_missing_prerequisite(), f"OpenVPN server tests skipped: {_missing_prerequisite()}")
class OpenVpnServerLifecycleTest(unittest.TestCase):
    def test_stop_leaves_nothing_behind_and_can_repeat(self):
        workdir = Path(tempfile.mkdtemp(prefix="tvx-ovpn-life-"), "server")
        self.addCleanup(shutil.rmtree, workdir.parent, True)
        server = OpenVpnServer(str(workdir), log=lambda line: None)
        self.addCleanup(server.stop)
        server.start()
        pid = server._process.pid
        host_veth = server._host_veth
        self.assertTrue(_netns_exists(server.netns))

        server.stop()
        server.stop()
        self.assertFalse(_netns_exists(server.netns))
        self.assertFalse(os.path.exists(f"/sys/class/net/{host_veth}"))
        self.assertFalse(os.path.exists(f"/proc/{pid}"))
        self.assertFalse(workdir.exists())


@unittest.skipIf(os.geteuid() != 0, "stale-namespace tests need root to create network namespaces")
class StaleNamespaceTest(unittest.TestCase):
    """A start removes only namespaces that a marker proves an ended run of ours made."""

    def _namespace(self, name):
        _ip("netns", "add", name)
        self.addCleanup(subprocess.run, ["ip", "netns", "delete", name], capture_output=True)
        return name

    def _marker(self, name, **fields):
        from devserver import openvpn_server as ovs
        os.makedirs(ovs._MARKER_DIR, mode=0o700, exist_ok=True)
        marker = {"netns": name, "host_veth": "", "boot_id": ovs._boot_id(),
                  "pid": os.getpid(), "start_time": ovs._start_time(os.getpid())}
        marker.update(fields)
        path = os.path.join(ovs._MARKER_DIR, f"{name}.json")
        with open(path, "w") as f:
            import json
            json.dump(marker, f)
        self.addCleanup(lambda: os.path.exists(path) and os.unlink(path))
        return path

    def test_only_proven_ended_runs_are_removed(self):
        base = f"tvx-srv-{os.getpid() + 4_000_000}"
        # A dead-looking pid in the name but no marker: someone else's, left alone, and so is
        # the process inside it.
        foreign = self._namespace(f"{base}-1")
        sleeper = subprocess.Popen(["ip", "netns", "exec", foreign, "sleep", "30"])
        self.addCleanup(sleeper.wait)
        self.addCleanup(sleeper.kill)
        # Ours, its maker still running (this process): kept.
        alive = self._namespace(f"{base}-2")
        alive_marker = self._marker(alive)
        # Ours, its maker ended (the start time no longer matches): removed with its marker.
        ended = self._namespace(f"{base}-3")
        ended_marker = self._marker(ended, start_time="1")
        # Written on another boot: the marker goes, the namespace (not ours to judge) stays.
        other_boot = self._namespace(f"{base}-4")
        other_boot_marker = self._marker(other_boot, boot_id="another-boot", start_time="1")

        workdir = tempfile.mkdtemp(prefix="tvx-ovpn-stale-")
        self.addCleanup(shutil.rmtree, workdir, True)
        OpenVpnServer(workdir, log=lambda line: None)._remove_stale()

        self.assertTrue(_netns_exists(foreign))
        self.assertIsNone(sleeper.poll(), "a process in a namespace we did not make was killed")
        self.assertTrue(_netns_exists(alive))
        self.assertTrue(os.path.exists(alive_marker))
        self.assertFalse(_netns_exists(ended))
        self.assertFalse(os.path.exists(ended_marker))
        self.assertTrue(_netns_exists(other_boot))
        self.assertFalse(os.path.exists(other_boot_marker))


if __name__ == "__main__":
    unittest.main()
