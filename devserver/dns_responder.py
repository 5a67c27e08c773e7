"""A tiny DNS responder over UDP: answers A questions from a fixed table and records every
question it is asked. The development OpenVPN server runs one inside its tunnel (the resolver
it pushes to clients); the test lab runs one as a LAN's resolver.

    python3 dns_responder.py --listen 0.0.0.0 --port 53 --answer name=1.2.3.4 [--any 5.6.7.8]
                             [--record FILE]

Each question is appended to FILE as one line "<source address> <name> <type>", so a test can
count who asked what.
"""

from __future__ import annotations

import argparse
import socket
import struct
import sys

TYPE_A = 1
TYPE_ANY = 255
RCODE_NXDOMAIN = 3
RCODE_FORMERR = 1


def parse_question(packet: bytes) -> tuple[int, int, str, int, int]:
    """(id, flags, name, qtype, end of the question) of a query; ValueError when malformed."""
    if len(packet) < 12:
        raise ValueError("short header")
    ident, flags, qdcount = struct.unpack("!HHH", packet[:6])
    if qdcount != 1:
        raise ValueError("not one question")
    labels, pos = [], 12
    while True:
        if pos >= len(packet):
            raise ValueError("name runs past the packet")
        length = packet[pos]
        pos += 1
        if length == 0:
            break
        if length & 0xC0 or pos + length > len(packet):
            raise ValueError("bad label")
        labels.append(packet[pos:pos + length].decode("ascii", "replace"))
        pos += length
    if pos + 4 > len(packet):
        raise ValueError("no type and class")
    qtype, _qclass = struct.unpack("!HH", packet[pos:pos + 4])
    return ident, flags, ".".join(labels).lower(), qtype, pos + 4


def answer(packet: bytes, table: dict[str, str], fallback: str | None) -> tuple[bytes, str, int]:
    """The reply to one query, with the name and type asked (for the record)."""
    try:
        ident, flags, name, qtype, end = parse_question(packet)
    except ValueError:
        ident = struct.unpack("!H", packet[:2])[0] if len(packet) >= 2 else 0
        return struct.pack("!HHHHHH", ident, 0x8000 | RCODE_FORMERR, 0, 0, 0, 0), "-", 0
    question = packet[12:end]
    address = table.get(name.rstrip("."), fallback)
    recursion = flags & 0x0100
    if address is None:
        header = struct.pack("!HHHHHH", ident, 0x8000 | 0x0400 | recursion | 0x0080 | RCODE_NXDOMAIN, 1, 0, 0, 0)
        return header + question, name, qtype
    records = b""
    if qtype in (TYPE_A, TYPE_ANY):
        # A pointer to the name in the question, TTL 0: nothing caches it between phases.
        records = struct.pack("!HHHIH", 0xC00C, TYPE_A, 1, 0, 4) + socket.inet_aton(address)
    header = struct.pack("!HHHHHH", ident, 0x8000 | 0x0400 | recursion | 0x0080, 1, 1 if records else 0, 0, 0)
    return header + question + records, name, qtype


def serve(sock: socket.socket, table: dict[str, str], fallback: str | None, record: str | None) -> None:
    while True:
        packet, source = sock.recvfrom(4096)
        reply, name, qtype = answer(packet, table, fallback)
        if record:
            with open(record, "a", encoding="utf-8") as out:
                out.write(f"{source[0]} {name} {qtype}\n")
        sock.sendto(reply, source)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--listen", default="0.0.0.0")
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--answer", action="append", default=[], metavar="NAME=ADDRESS")
    parser.add_argument("--any", metavar="ADDRESS", help="the answer for every other name (else NXDOMAIN)")
    parser.add_argument("--record", metavar="FILE")
    args = parser.parse_args(argv)
    table = {}
    for entry in args.answer:
        name, _, address = entry.partition("=")
        socket.inet_aton(address)
        table[name.lower().rstrip(".")] = address
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((args.listen, args.port))
    print("ready", flush=True)
    try:
        serve(sock, table, args.any, args.record)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
