#!/usr/bin/env python3
"""Adds FINAL to every Q_PROPERTY under the given folders (default: src/) that lacks it, so
that the QML compiler may compile the bindings that read them (a property that a subclass could
shadow cannot be compiled).

Usage: add_final.py [--check] [DIR...]
  --check  change nothing; list the properties without FINAL and exit 1 if there are any.
A property spread over several lines is handled; one already FINAL is left as it is.
"""
import os
import re
import sys

PROPERTY = re.compile(r"\bQ_PROPERTY\s*\(")


def closing(text, open_at):
    depth = 0
    for k in range(open_at, len(text)):
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def with_final(text):
    """The text with FINAL added to each Q_PROPERTY that lacks it, and the lines changed."""
    out, pos, lines = [], 0, []
    for m in PROPERTY.finditer(text):
        if m.start() < pos:
            continue
        # Skip a mention in a comment: the line up to the match has "//".
        line_start = text.rfind("\n", 0, m.start()) + 1
        if "//" in text[line_start:m.start()]:
            continue
        end = closing(text, m.end() - 1)
        if end < 0:
            continue
        body = text[m.end():end]
        if re.search(r"\bFINAL\b", body):
            continue
        out.append(text[pos:end])
        out.append(" FINAL" if not body.endswith((" ", "\n")) else "FINAL")
        pos = end
        lines.append(text.count("\n", 0, m.start()) + 1)
    out.append(text[pos:])
    return "".join(out), lines


def headers(dirs):
    for d in dirs:
        for root, _, files in os.walk(d):
            for name in sorted(files):
                if name.endswith((".h", ".hpp")):
                    yield os.path.join(root, name)


def main(argv):
    check = "--check" in argv
    dirs = [a for a in argv if a != "--check"] or ["src"]
    total = 0
    for path in headers(dirs):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        new, lines = with_final(text)
        if not lines:
            continue
        total += len(lines)
        if check:
            for line in lines:
                print("%s:%d: Q_PROPERTY without FINAL" % (path, line))
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(new)
            print("%s: FINAL on %d properties" % (path, len(lines)))
    if check:
        return 1 if total else 0
    print("FINAL added to %d properties" % total)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
