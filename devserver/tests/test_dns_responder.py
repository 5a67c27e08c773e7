"""The small DNS responder, over a real UDP socket on loopback."""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

RESPONDER = os.path.join(os.path.dirname(__file__), "..", "dns_responder.py")


def query(name: str, qtype: int = 1, ident: int = 0x1234) -> bytes:
    labels = b"".join(bytes([len(part)]) + part.encode() for part in name.split("."))
    return struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 0) + labels + b"\0" + struct.pack("!HH", qtype, 1)


def addresses(reply: bytes) -> list[str]:
    """The A records of a reply made by the responder (answers follow the one question)."""
    count = struct.unpack("!H", reply[6:8])[0]
    pos = 12
    while reply[pos]:
        pos += reply[pos] + 1
    pos += 5
    found = []
    for _ in range(count):
        rtype, _cls, _ttl, length = struct.unpack("!HHIH", reply[pos + 2:pos + 12])
        if rtype == 1:
            found.append(socket.inet_ntoa(reply[pos + 12:pos + 12 + length]))
        pos += 12 + length
    return found


class DnsResponderTest(unittest.TestCase):
    def start(self, *extra):
        record = tempfile.NamedTemporaryFile(prefix="tvx-dns-", delete=False)
        record.close()
        self.addCleanup(os.unlink, record.name)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        process = subprocess.Popen([sys.executable, RESPONDER, "--listen", "127.0.0.1", "--port", str(port),
                                    "--record", record.name, *extra], stdout=subprocess.PIPE, text=True)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.addCleanup(process.stdout.close)
        self.assertEqual(process.stdout.readline().strip(), "ready")
        return port, record.name

    def ask(self, port: int, packet: bytes) -> bytes:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.settimeout(5)
            sock.sendto(packet, ("127.0.0.1", port))
            return sock.recv(4096)

    def test_answers_from_its_table_and_records_each_question(self):
        port, record = self.start("--answer", "check.tarvolix.test=10.214.3.1")
        cases = [
            # (label, packet, rcode, addresses)
            ("a listed name", query("check.tarvolix.test"), 0, ["10.214.3.1"]),
            ("the name in another case", query("CHECK.Tarvolix.test"), 0, ["10.214.3.1"]),
            ("AAAA of a listed name: no records, no error", query("check.tarvolix.test", 28), 0, []),
            ("any other name", query("example.invalid"), 3, []),
            ("a truncated packet", query("check.tarvolix.test")[:15], 1, []),
        ]
        for label, packet, rcode, expected in cases:
            with self.subTest(label):
                reply = self.ask(port, packet)
                self.assertEqual(reply[:2], packet[:2])
                self.assertEqual(struct.unpack("!H", reply[2:4])[0] & 0x000F, rcode)
                self.assertEqual(addresses(reply) if rcode == 0 else [], expected)
        with open(record, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), len(cases))
        self.assertEqual(lines[0], "127.0.0.1 check.tarvolix.test 1")
        self.assertEqual(lines[3], "127.0.0.1 example.invalid 1")

    def test_a_fallback_answers_every_other_name(self):
        port, _ = self.start("--answer", "check.tarvolix.test=10.0.0.1", "--any", "192.168.77.1")
        self.assertEqual(addresses(self.ask(port, query("check.tarvolix.test"))), ["10.0.0.1"])
        self.assertEqual(addresses(self.ask(port, query("anything.example"))), ["192.168.77.1"])


if __name__ == "__main__":
    unittest.main()
