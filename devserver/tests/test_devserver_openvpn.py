"""With --openvpn: a profile from vpn-config opens a real tunnel; a wrong password is refused."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from devserver.tests.support import DevServerCase

OPENVPN = shutil.which("openvpn") or "/usr/sbin/openvpn"
CONNECTED = "Initialization Sequence Completed"


def _missing():
    if os.geteuid() != 0:
        return "needs root for network namespaces"
    if not os.path.exists("/dev/net/tun"):
        return "needs /dev/net/tun"
    if not os.path.exists(OPENVPN):
        return "needs the openvpn program"
    return None


def _ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True)


@unittest.skipIf(_missing(), f"devserver --openvpn tests skipped: {_missing()}")
class DevServerOpenVpnTest(DevServerCase):
    args = ["--openvpn"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = cls.app.openvpn
        # A client namespace with a veth pair straight into the server's namespace.
        pid = os.getpid()
        cls.netns, inside, outside = f"tvx-dsc-{pid}", f"tvd{pid}a", f"tvd{pid}b"
        _ip("netns", "add", cls.netns)
        cls.addClassCleanup(subprocess.run, ["ip", "netns", "delete", cls.netns], capture_output=True)
        _ip("link", "add", inside, "netns", cls.netns, "type", "veth", "peer", "name", outside,
            "netns", cls.server.netns)
        net = f"10.216.{pid % 250}"
        _ip("-n", cls.netns, "addr", "add", f"{net}.1/30", "dev", inside)
        _ip("-n", cls.server.netns, "addr", "add", f"{net}.2/30", "dev", outside)
        for ns, dev in ((cls.netns, inside), (cls.netns, "lo"), (cls.server.netns, outside)):
            _ip("-n", ns, "link", "set", dev, "up")
        _ip("-n", cls.netns, "route", "add", f"{cls.server.server_address}/32", "via", f"{net}.2")

    def setUp(self):
        super().setUp()
        self.dir = Path(tempfile.mkdtemp(prefix="tvx-dsc-"))
        self.addCleanup(shutil.rmtree, self.dir, True)

    def issue(self):
        token = self.token()
        device = self.call("POST", "/rest/v1/rpc/register_device",
                           {"p_device_id": "tunnel-mac", "p_device_name": "Mac", "p_device_type": "macos"},
                           token=token).json[0]["created_device_id"]
        answer = self.call("POST", "/functions/v1/vpn-config", {"server_id": "hk-1", "device_id": device}, token=token)
        self.assertEqual(answer.status, 200, answer)
        return answer.json["openvpn"]

    def connect(self, profile, username, password, wanted):
        """Runs a client until its log shows `wanted`, then stops it; returns the log."""
        self.runs = getattr(self, "runs", 0) + 1
        config, creds, log = (self.dir / f"c{self.runs}.{ext}" for ext in ("ovpn", "auth", "log"))
        config.write_text(profile["config"].replace("auth-user-pass\n", f'auth-user-pass "{creds}"\n'))
        creds.touch(mode=0o600)
        creds.write_text(f"{username}\n{password}\n")
        process = subprocess.Popen(["ip", "netns", "exec", self.netns, OPENVPN, "--config", str(config),
                                    "--log", str(log)], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 40
            while time.monotonic() < deadline:
                ended = process.poll() is not None  # read the log after this, so its last words count
                text = log.read_text(errors="replace") if log.exists() else ""
                if wanted in text:
                    return text
                if ended:
                    break
                time.sleep(0.1)
            self.fail(f"the client never logged {wanted!r}:\n{log.read_text(errors='replace') if log.exists() else ''}")
        finally:
            process.terminate()
            process.wait(timeout=10)

    def test_issued_profile_connects_and_a_wrong_password_is_refused(self):
        profile = self.issue()
        self.connect(profile, profile["username"], profile["password"], CONNECTED)
        refused = self.connect(profile, profile["username"], "not-the-password", "AUTH_FAILED")
        self.assertNotIn(CONNECTED, refused)

    def test_reset_withdraws_issued_credentials(self):
        profile = self.issue()
        self.app.reset()
        self.connect(profile, profile["username"], profile["password"], "AUTH_FAILED")


if __name__ == "__main__":
    unittest.main()
