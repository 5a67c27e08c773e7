#!/usr/bin/env python3
"""Gives the bundled icon font (qml/fonts/MaterialIcons-Regular.ttf, Apache 2.0) a family name of
its own, "Tarvolix Icons", in place. Under its own name no installed font can stand in for it:
fontconfig and Qt pick one font of a family, and an installed copy may be another version (an icon
it lacks shows as its ligature's word) or a compressed web font, unpacked into memory for the whole
run. Only the names change; the glyphs and ligatures are the original's. Running it again changes
nothing."""
import os
import struct

FONT = os.path.join(os.path.dirname(__file__), "..", "..", "qml", "fonts", "MaterialIcons-Regular.ttf")
NAMES = {  # name id: text
    1: "Tarvolix Icons",  # family
    3: "Tarvolix Icons Regular",  # unique name
    4: "Tarvolix Icons",  # full name
    6: "TarvolixIcons-Regular",  # PostScript name
}


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(f">{len(data) // 4}I", data)) & 0xFFFFFFFF


def renamed(table):
    """The name table with NAMES put in; records for other platforms than Windows' Unicode are
    dropped if they name one of those ids."""
    _, count, start = struct.unpack(">HHH", table[:6])
    records, strings = [], b""
    for i in range(count):
        platform, encoding, language, name_id, length, offset = struct.unpack(">6H", table[6 + 12 * i:18 + 12 * i])
        text = table[start + offset:start + offset + length]
        if name_id in NAMES:
            if (platform, encoding) != (3, 1):
                continue
            text = NAMES[name_id].encode("utf-16-be")
        records.append((platform, encoding, language, name_id, len(text), len(strings)))
        strings += text
    header = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records))
    return header + b"".join(struct.pack(">6H", *r) for r in records) + strings


def main():
    data = open(FONT, "rb").read()
    version, count = struct.unpack(">IH", data[:6])
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = data[offset:offset + length]
    tables[b"name"] = renamed(tables[b"name"])
    head = bytearray(tables[b"head"])
    head[8:12] = b"\0\0\0\0"  # checkSumAdjustment, set once the file is whole
    tables[b"head"] = bytes(head)

    tags = sorted(tables)
    entry_selector = max(i for i in range(16) if 2 ** i <= count)
    search_range = 16 * 2 ** entry_selector
    out = struct.pack(">IHHHH", version, count, search_range, entry_selector, 16 * count - search_range)
    body_at = 12 + 16 * count
    body = b""
    for tag in tags:
        table = tables[tag]
        if tag == b"head":
            head_at = body_at + len(body)
        out += struct.pack(">4sIII", tag, checksum(table), body_at + len(body), len(table))
        body += table + b"\0" * (-len(table) % 4)
    whole = bytearray(out + body)
    struct.pack_into(">I", whole, head_at + 8, (0xB1B0AFBA - checksum(bytes(whole))) & 0xFFFFFFFF)
    with open(FONT, "wb") as f:
        f.write(whole)


if __name__ == "__main__":
    main()
