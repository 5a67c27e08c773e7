"""A real OpenVPN server in a network namespace of its own, for development and tests.

The server runs in a fresh namespace that a veth pair joins to the caller's
namespace, so a client in the caller's namespace (or in a namespace routed through
ours) reaches it without any traffic leaving the machine. The server pushes what a
real one does: a default route (redirect-gateway def1) and a DNS server inside the
tunnel (a small resolver of its own that answers TEST_NAME), and it forwards the
tunnel's traffic onwards with its own address as the source. The profile it issues
ignores both pushes unless the full tunnel is switched on (set_full_tunnel): a client
may run in the machine's root namespace, where a pushed default route or DNS server
would cut the machine off.

Clients present no certificate; they sign in with a user name and password that
the owner of the server issued through add_credentials. The passwords are kept
only as salted PBKDF2 digests in a root-only file that a small verify script reads
for every sign-in.
"""

from __future__ import annotations

import atexit
import fcntl
import hashlib
import ipaddress
import itertools
import json
import os
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

NETNS_PREFIX = "tvx-srv-"
# What a run made is recorded here, so that a later run removes only what it can prove was made
# by a run of this service that has ended: a name with our prefix alone proves nothing (another
# process, maybe in another PID namespace, may have made it).
_MARKER_DIR = "/run/tvx-devserver"
_USERNAME_RE = re.compile(r"^[A-Za-z0-9._@-]{1,64}$")
# Held while a run picks its subnet, so that parallel runs never pick the same one.
_LOCK_PATH = os.path.join("/run/lock" if os.path.isdir("/run/lock") else tempfile.gettempdir(),
                          "tvx-openvpn-server.lock")
_READY_LINE = "Initialization Sequence Completed"
# The name the tunnel's resolver answers (with the server's tunnel address).
TEST_NAME = "check.tarvolix.test"
SEARCH_DOMAIN = "tarvolix.test"
_DNS_RESPONDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dns_responder.py")
_PBKDF2_ITERATIONS = 100_000
_instance_numbers = itertools.count()

_VERIFY_SCRIPT = """#!{python}
# Called by openvpn for every sign-in with a file holding the user name and password.
# Exit status 0 admits the client; anything else refuses it.
import hashlib, hmac, json, sys

def main():
    try:
        with open(sys.argv[1], encoding="utf-8") as given:
            username, password = given.read().split("\\n")[:2]
        with open({creds!r}, encoding="utf-8") as stored:
            entry = json.load(stored).get(username)
        salt = bytes.fromhex(entry["salt"])
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, int(entry["iterations"]))
        return 0 if hmac.compare_digest(digest.hex(), entry["hash"]) else 1
    except Exception:
        return 1

sys.exit(main())
"""

_PING_SCRIPT = """
import os, socket, struct, sys, time

def checksum(data):
    total = sum(struct.unpack(f"!{len(data) // 2}H", data))
    total = (total >> 16) + (total & 0xFFFF)
    return ~(total + (total >> 16)) & 0xFFFF

address, deadline = sys.argv[1], time.monotonic() + float(sys.argv[2])
ident = os.getpid() & 0xFFFF
with socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP) as sock:
    for seq in range(1, 1000):
        body = struct.pack("!BBHHH", 8, 0, 0, ident, seq) + b"tarvolix-ping..."
        sock.sendto(body[:2] + struct.pack("!H", checksum(body)) + body[4:], (address, 0))
        retry = time.monotonic() + 0.5
        while time.monotonic() < min(retry, deadline):
            sock.settimeout(max(0.01, min(retry, deadline) - time.monotonic()))
            try:
                packet, source = sock.recvfrom(2048)
            except socket.timeout:
                break
            icmp = packet[(packet[0] & 0x0F) * 4:]
            if source[0] == address and icmp[0] == 0 and struct.unpack("!H", icmp[4:6])[0] == ident:
                sys.exit(0)
        if time.monotonic() >= deadline:
            sys.exit(1)
"""

_SERVER_EXTENSIONS = """basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyAgreement
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def _run(args: list[str], *, check: bool = True) -> subprocess.CompletedProcess:
    result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True, umask=0o077)
    if check and result.returncode != 0:
        detail = (result.stderr or result.stdout).strip().splitlines()
        raise RuntimeError(f"{' '.join(args[:4])} failed ({result.returncode}): {detail[-1] if detail else 'no output'}")
    return result


def _pid_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _netns_names() -> list[str]:
    out = _run(["ip", "netns", "list"], check=False).stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def _boot_id() -> str:
    try:
        with open("/proc/sys/kernel/random/boot_id") as f:
            return f.read().strip()
    except OSError:
        return ""


def _start_time(pid: int) -> str:
    """The process's start time in clock ticks since boot, or "" when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return ""
    # The command name may hold blanks and parentheses: fields follow the last ")".
    fields = stat[stat.rfind(")") + 2:].split()
    return fields[19] if len(fields) > 19 else ""


def _maker_ended(marker: dict) -> bool:
    """True only when the marker was written on this boot and its maker no longer runs."""
    if marker.get("boot_id") != _boot_id() or not isinstance(marker.get("pid"), int):
        return False
    return _start_time(marker["pid"]) != marker.get("start_time")


def _kill_netns_processes(netns: str) -> None:
    out = _run(["ip", "netns", "pids", netns], check=False).stdout
    for token in out.split():
        try:
            os.kill(int(token), signal.SIGKILL)
        except (ValueError, ProcessLookupError):
            pass


def _used_networks() -> list[ipaddress.IPv4Network]:
    """Every IPv4 network that the caller's namespace has an address or a route in."""
    networks = []
    for args, key in ((["ip", "-j", "-4", "addr"], None), (["ip", "-j", "-4", "route", "show", "table", "all"], "dst")):
        try:
            entries = json.loads(_run(args, check=False).stdout or "[]")
        except ValueError:
            continue
        texts = []
        for entry in entries:
            if key is None:
                texts += [f"{a.get('local')}/{a.get('prefixlen')}" for a in entry.get("addr_info", [])]
            else:
                texts.append(str(entry.get(key, "")))
        for text in texts:
            try:
                networks.append(ipaddress.IPv4Network(text, strict=False))
            except ValueError:
                pass  # "default" and the like
    return networks


def ping(address: str, netns: str | None = None, timeout: float = 5.0) -> bool:
    """True when address answers an ICMP echo within timeout, sent from netns (or from
    the caller's namespace). Needs root; the machine has no ping program of its own."""
    prefix = ["ip", "netns", "exec", netns] if netns else []
    result = subprocess.run([*prefix, sys.executable, "-c", _PING_SCRIPT, address, str(timeout)],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout + 10)
    return result.returncode == 0


class OpenVpnServer:
    """One OpenVPN server (UDP) in its own namespace; see the module text."""

    def __init__(self, workdir: str, log=print, port: int = 1194):
        self._workdir = os.path.abspath(workdir)
        self._log = log
        self._port = port
        number = next(_instance_numbers)
        pid = os.getpid()
        self._netns = f"{NETNS_PREFIX}{pid}" if number == 0 else f"{NETNS_PREFIX}{pid}-{number}"
        self._host_veth = f"tvh{pid}x{number}"
        self._server_veth = f"tvs{pid}x{number}"
        self._subnet_index = (pid * 7 + number) % 250 + 1
        self._lock = threading.RLock()
        self._credentials: dict[str, dict] = {}
        self._process: subprocess.Popen | None = None
        self._created_workdir = False
        self._created_tmpdir = False
        self._netns_created = False
        self._written: list[str] = []
        self._ca_pem = ""
        self._tls_crypt_key = ""
        self._full_tunnel = False
        self._resolver: subprocess.Popen | None = None
        atexit.register(self.stop)

    # --- properties -----------------------------------------------------------------

    @property
    def netns(self) -> str:
        """Name of the server's network namespace."""
        return self._netns

    @property
    def port(self) -> int:
        return self._port

    @property
    def host_address(self) -> str:
        """The caller's end of the veth pair."""
        return f"10.213.{self._subnet_index}.1"

    @property
    def server_address(self) -> str:
        """The address clients dial: the server's end of the veth pair."""
        return f"10.213.{self._subnet_index}.2"

    @property
    def veth_network(self) -> str:
        return f"10.213.{self._subnet_index}.0/30"

    @property
    def tunnel_network(self) -> str:
        return f"10.214.{self._subnet_index}.0/24"

    @property
    def tunnel_server_ip(self) -> str:
        """The server's address inside the tunnel; clients can ping it once connected."""
        return f"10.214.{self._subnet_index}.1"

    @property
    def log_path(self) -> str:
        return self._path("server.log")

    @property
    def dns_queries_path(self) -> str:
        """Every question the tunnel's resolver was asked, one "<source> <name> <type>" a line."""
        return self._path("tunnel-dns.log")

    @property
    def full_tunnel(self) -> bool:
        return self._full_tunnel

    def set_full_tunnel(self, full: bool) -> None:
        """Profiles issued from now on take the pushed default route and DNS server (True) or
        ignore them and carry only the tunnel's subnet (False, the start)."""
        with self._lock:
            self._full_tunnel = bool(full)

    # --- life cycle -----------------------------------------------------------------

    def start(self) -> None:
        with self._lock:
            if self._netns_created:
                return
            self._check_prerequisites()
            try:
                if not os.path.isdir(self._workdir):
                    os.makedirs(self._workdir, mode=0o700)
                    self._created_workdir = True
                self._make_pki()
                self._write_credentials()
                self._write_server_files()
                self._make_network()
                self._start_resolver()
                self.start_server_process()
            except Exception as error:
                self.stop()
                if isinstance(error, RuntimeError):
                    raise
                raise RuntimeError(f"could not set up the OpenVPN server: {error}") from error

    def stop(self) -> None:
        with self._lock:
            self.stop_server_process(notify_clients=False)
            self._stop_resolver()
            if self._netns_created:
                _kill_netns_processes(self._netns)
                _run(["ip", "netns", "delete", self._netns], check=False)
                self._netns_created = False
                self._remove_marker()
            if os.path.exists(f"/sys/class/net/{self._host_veth}"):
                _run(["ip", "link", "delete", self._host_veth], check=False)
            for path in self._written:
                try:
                    os.unlink(path)
                except FileNotFoundError:
                    pass
            self._written = []
            if self._created_tmpdir:
                shutil.rmtree(self._path("openvpn-tmp"), ignore_errors=True)
                self._created_tmpdir = False
            if self._created_workdir:
                shutil.rmtree(self._workdir, ignore_errors=True)
                self._created_workdir = False

    def start_server_process(self, timeout: float = 20.0) -> None:
        """Start openvpn inside the existing namespace and wait until it serves."""
        with self._lock:
            if self._process is not None:
                return
            offset = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
            self._process = subprocess.Popen(
                ["ip", "netns", "exec", self._netns, self._openvpn, "--config", self._path("server.conf")],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            deadline = time.monotonic() + timeout
            while True:
                text = self._read_log(offset)
                if _READY_LINE in text:
                    return
                if self._process.poll() is not None or time.monotonic() > deadline:
                    why = "exited" if self._process.poll() is not None else "did not get ready in time"
                    self.stop_server_process(notify_clients=False)
                    tail = " | ".join(text.strip().splitlines()[-3:]) or "no log"
                    raise RuntimeError(f"openvpn {why}: {tail}")
                time.sleep(0.05)

    def stop_server_process(self, notify_clients: bool = False) -> None:
        """Stop only openvpn, keeping the namespace and the credentials. By default it is
        killed, as a server that vanished: clients find out when their keepalive runs out
        (10 s). With notify_clients it stops in order and tells them at once."""
        with self._lock:
            process, self._process = self._process, None
            if process is None or process.poll() is not None:
                return
            process.send_signal(signal.SIGTERM if notify_clients else signal.SIGKILL)
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    # --- credentials and profile ----------------------------------------------------

    def add_credentials(self, username: str, password: str) -> None:
        if not _USERNAME_RE.match(username):
            raise ValueError("user name must be 1 to 64 letters, digits or ._@-")
        if not password or len(password) > 128 or "\n" in password or "\r" in password:
            raise ValueError("password must be 1 to 128 characters on one line")
        salt = secrets.token_bytes(16)
        digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, _PBKDF2_ITERATIONS)
        with self._lock:
            self._credentials[username] = {
                "salt": salt.hex(), "iterations": _PBKDF2_ITERATIONS, "hash": digest.hex()}
            self._write_credentials()

    def remove_credentials(self, username: str) -> None:
        with self._lock:
            if self._credentials.pop(username, None) is not None:
                self._write_credentials()

    def client_profile(self) -> str:
        if not self._ca_pem:
            raise RuntimeError("the OpenVPN server has not been started")
        return (
            "client\n"
            "dev tun\n"
            "proto udp\n"
            f"remote {self.server_address} {self._port}\n"
            "nobind\n"
            "remote-cert-tls server\n"
            "auth-user-pass\n"
            "auth-nocache\n"
            + ("" if self._full_tunnel else 'pull-filter ignore "redirect-gateway"\npull-filter ignore "dhcp-option"\n')
            + "verb 3\n"
            f"<ca>\n{self._ca_pem.strip()}\n</ca>\n"
            f"<tls-crypt>\n{self._tls_crypt_key.strip()}\n</tls-crypt>\n")

    # --- internals ------------------------------------------------------------------

    def _path(self, name: str) -> str:
        return os.path.join(self._workdir, name)

    def _check_prerequisites(self) -> None:
        if os.geteuid() != 0:
            raise RuntimeError("the OpenVPN server needs root (it creates a network namespace)")
        try:
            os.close(os.open("/dev/net/tun", os.O_RDWR))
        except OSError as error:
            raise RuntimeError(f"the OpenVPN server needs /dev/net/tun — {error.strerror}") from error
        self._openvpn = shutil.which("openvpn") or ("/usr/sbin/openvpn" if os.path.exists("/usr/sbin/openvpn") else "")
        missing = [name for name, found in (("openvpn", self._openvpn), ("openssl", shutil.which("openssl")),
                                            ("ip (iproute2)", shutil.which("ip"))) if not found]
        if missing:
            raise RuntimeError(f"the OpenVPN server needs {', '.join(missing)}, which is not installed")

    def _write(self, name: str, text: str, mode: int = 0o600) -> str:
        """Write a workdir file atomically with the given mode."""
        path = self._path(name)
        fd, temp = tempfile.mkstemp(dir=self._workdir, prefix=f".{name}.")
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as out:
                out.write(text)
            os.chmod(temp, mode)
            os.replace(temp, path)
        except BaseException:
            os.unlink(temp)
            raise
        if path not in self._written:
            self._written.append(path)
        return path

    def _read_log(self, offset: int) -> str:
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as log:
                log.seek(offset)
                return log.read()
        except FileNotFoundError:
            return ""

    def _make_pki(self) -> None:
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        ca_key, ca_crt = self._path("ca.key"), self._path("ca.crt")
        key, csr, crt = self._path("server.key"), self._path("server.csr"), self._path("server.crt")
        ext, tls = self._path("server.ext"), self._path("tls-crypt.key")
        self._written += [ca_key, ca_crt, key, csr, crt, ext, tls]
        _run(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca_crt, "-days", "3650",
              "-subj", "/CN=TarvolixVPN development CA",
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        _run(["openssl", "req", "-new", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=tvx-dev-server"])
        self._write("server.ext", _SERVER_EXTENSIONS)
        _run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key,
              "-set_serial", "0x" + secrets.token_hex(16), "-days", "825", "-extfile", ext, "-out", crt])
        _run([self._openvpn, "--genkey", "secret", tls])
        with open(ca_crt, encoding="ascii") as f:
            self._ca_pem = f.read()
        with open(tls, encoding="ascii") as f:
            self._tls_crypt_key = f.read()

    def _write_credentials(self) -> None:
        if os.path.isdir(self._workdir):
            self._write("credentials.json", json.dumps(self._credentials))

    def _write_server_files(self) -> None:
        creds = self._path("credentials.json")
        self._write("verify.py", _VERIFY_SCRIPT.format(python=sys.executable, creds=creds), 0o700)
        os.makedirs(self._path("openvpn-tmp"), mode=0o700, exist_ok=True)
        self._created_tmpdir = True
        network = ipaddress.IPv4Network(self.tunnel_network)
        self._write("server.conf", "\n".join([
            f'cd "{self._workdir}"',
            f"local {self.server_address}",
            f"port {self._port}",
            "proto udp",
            "dev tun",
            "topology subnet",
            f"server {network.network_address} {network.netmask}",
            "ca ca.crt",
            "cert server.crt",
            "key server.key",
            "dh none",
            "tls-crypt tls-crypt.key",
            "verify-client-cert none",
            "username-as-common-name",
            "script-security 2",
            "auth-user-pass-verify ./verify.py via-file",
            "tmp-dir openvpn-tmp",
            'push "redirect-gateway def1"',
            f'push "dhcp-option DNS {self.tunnel_server_ip}"',
            f'push "dhcp-option DOMAIN {SEARCH_DOMAIN}"',
            "keepalive 2 10",
            "explicit-exit-notify 1",
            "persist-key",
            "log-append server.log",
            "verb 3",
            ""]))
        self._written.append(self.log_path)

    def _make_network(self) -> None:
        with open(_LOCK_PATH, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self._remove_stale()
            self._pick_subnet()
            self._write_marker()  # first, so a run that dies right after the add is still known
            _run(["ip", "netns", "add", self._netns])
            self._netns_created = True
            _run(["ip", "link", "add", self._host_veth, "type", "veth",
                  "peer", "name", self._server_veth, "netns", self._netns])
            _run(["ip", "addr", "add", f"{self.host_address}/30", "dev", self._host_veth])
            _run(["ip", "link", "set", self._host_veth, "up"])
            inside = ["ip", "-n", self._netns]
            _run([*inside, "link", "set", "lo", "up"])
            _run([*inside, "addr", "add", f"{self.server_address}/30", "dev", self._server_veth])
            _run([*inside, "link", "set", self._server_veth, "up"])
            self._forward_tunnel()

    def _forward_tunnel(self) -> None:
        """Tunnel traffic bound elsewhere leaves with the server's address as its source, as
        from a real server: whoever it reaches sees the VPN server, never the client. Where it
        can go is up to the caller (routes it adds to this namespace)."""
        exec_in = ["ip", "netns", "exec", self._netns]
        _run([*exec_in, "sh", "-c", "echo 1 > /proc/sys/net/ipv4/ip_forward"])
        if not shutil.which("nft"):
            self._log("OpenVpnServer: nft is not installed; the tunnel carries no traffic beyond the server")
            return
        rules = (f"table ip tvx_server_nat {{\n chain post {{\n  type nat hook postrouting priority 100; policy accept;\n"
                 f"  ip saddr {self.tunnel_network} oifname != \"tun*\" snat to {self.server_address}\n }}\n}}\n")
        result = subprocess.run([*exec_in, "nft", "-f", "-"], input=rules, capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError(f"nft in the server namespace failed: {result.stderr.strip()}")

    def _start_resolver(self) -> None:
        """The DNS server pushed to clients, on the server's side of the tunnel."""
        self._resolver = subprocess.Popen(
            ["ip", "netns", "exec", self._netns, sys.executable, _DNS_RESPONDER, "--listen", "0.0.0.0",
             "--port", "53", "--answer", f"{TEST_NAME}={self.tunnel_server_ip}", "--record", self.dns_queries_path],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True)
        self._written.append(self.dns_queries_path)
        if self._resolver.stdout.readline().strip() != "ready":
            self._stop_resolver()
            raise RuntimeError("the tunnel's resolver did not start")

    def _stop_resolver(self) -> None:
        resolver, self._resolver = self._resolver, None
        if resolver is not None and resolver.poll() is None:
            resolver.kill()
            resolver.wait()
        if resolver is not None and resolver.stdout is not None:
            resolver.stdout.close()

    def _marker_path(self) -> str:
        return os.path.join(_MARKER_DIR, f"{self._netns}.json")

    def _write_marker(self) -> None:
        os.makedirs(_MARKER_DIR, mode=0o700, exist_ok=True)
        pid = os.getpid()
        marker = {"netns": self._netns, "host_veth": self._host_veth, "boot_id": _boot_id(),
                  "pid": pid, "start_time": _start_time(pid)}
        with open(self._marker_path(), "w") as f:
            json.dump(marker, f)

    def _remove_marker(self) -> None:
        try:
            os.unlink(self._marker_path())
        except FileNotFoundError:
            pass

    def _remove_stale(self) -> None:
        """Remove what runs of this service that died without stopping left behind, and
        nothing else: only namespaces whose marker names an ended maker on this boot."""
        try:
            names = os.listdir(_MARKER_DIR)
        except FileNotFoundError:
            return
        present = set(_netns_names())
        for entry in names:
            path = os.path.join(_MARKER_DIR, entry)
            try:
                with open(path) as f:
                    marker = json.load(f)
            except (OSError, ValueError):
                continue
            if not isinstance(marker, dict):
                continue
            if marker.get("boot_id") != _boot_id():
                os.unlink(path)  # namespaces do not survive a reboot; the marker is all that is left
                continue
            if not _maker_ended(marker):
                continue
            netns, veth = str(marker.get("netns", "")), str(marker.get("host_veth", ""))
            if netns.startswith(NETNS_PREFIX) and netns in present:
                self._log(f"OpenVpnServer: removing namespace {netns} of an ended run")
                _kill_netns_processes(netns)
                _run(["ip", "netns", "delete", netns], check=False)
            if veth and os.path.exists(f"/sys/class/net/{veth}"):
                _run(["ip", "link", "delete", veth], check=False)
            os.unlink(path)

    def _pick_subnet(self) -> None:
        used = _used_networks()
        for step in range(250):
            index = (self._subnet_index - 1 + step) % 250 + 1
            wanted = [ipaddress.IPv4Network(f"10.213.{index}.0/30"), ipaddress.IPv4Network(f"10.214.{index}.0/24")]
            if not any(w.overlaps(u) for w in wanted for u in used if u.prefixlen > 0):
                self._subnet_index = index
                return
        raise RuntimeError("no free subnet in 10.213.0.0/16 and 10.214.0.0/16")
