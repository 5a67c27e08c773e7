#!/usr/bin/env python3
"""The QML compiler's gate: every binding or function of the module that the compiler cannot
compile must be listed, with its reason, in the allowed file; anything else fails.

Usage: qml_compiler_gate.py REPORT.json ALLOWED.txt [--write]
  REPORT.json  qmllint --compiler warning --json output over the module
  ALLOWED.txt  one line per allowed message, "file: message" (no line numbers, so that edits
               elsewhere in a file do not break it), grouped under "# reason" comments
  --write      rewrite ALLOWED.txt from the report instead (each message under the reason of
               its kind); review the difference before committing it
"""
import collections
import json
import os
import re
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))

# Why a kind of message is let through, first match wins.
REASONS = [
    (r"^tests/qml/",
     "A QML test: Qt Test's calls are untyped (findChild, data rows), so it runs interpreted; qmllint checks its names."),
    (r"Instruction \S+ not implemented",
     "Qt 6.4's QML compiler does not implement this instruction yet; the QML is fine."),
    (r"QQmlPlatform .* can be shadowed",
     "Qt.platform is Qt's own type, whose properties are not FINAL."),
    (r"is not derived from QObject or QQmlComponent",
     "The list models' base (QAbstractItemModel) is outside the module's metatypes in Qt 6.4."),
    (r"Functions without type annotations|function without type annotation",
     "A JavaScript function without type annotations: to be typed (name: type) by its owner."),
    (r"from QVariant",
     "A var property read as an object: to be given a real type by its owner."),
    (r".*", "Not yet looked at: fix it or give the reason here."),
]


def relative(text):
    return text.replace(ROOT + "/", "")


def messages(report_path):
    with open(report_path, encoding="utf-8") as f:
        report = json.load(f)
    found = []
    for entry in report.get("files", []):
        path = relative(entry.get("filename", ""))
        for w in entry.get("warnings", []):
            if w.get("type") != "warning":
                continue
            # One line each: the list is read by lines (some messages go on with their candidates).
            found.append("%s: %s" % (path, " ".join(relative(w.get("message", "")).split())))
    return found


def read_allowed(path):
    allowed = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if line and not line.startswith("#"):
                    allowed.append(line)
    return allowed


def reason_of(message):
    for pattern, reason in REASONS:
        if re.search(pattern, message):
            return reason
    return REASONS[-1][1]


def write(path, found):
    groups = collections.OrderedDict((reason, []) for _, reason in REASONS)
    for m in sorted(found):
        groups[reason_of(m)].append(m)
    lines = ["# What the QML compiler may not compile, by reason (scripts/lint_qml.sh --update",
             "# writes it; keep it short: fix what can be fixed instead of listing it)."]
    for reason, items in groups.items():
        if items:
            lines += ["", "# " + reason] + items
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("qml compiler: %d messages written to %s" % (len(found), relative(os.path.abspath(path))))


def main(argv):
    args = [a for a in argv if a != "--write"]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    report, allowed_path = args
    found = messages(report)
    if "--write" in argv:
        write(allowed_path, found)
        return 0
    left = collections.Counter(read_allowed(allowed_path))
    unexpected = []
    for m in found:
        if left[m] > 0:
            left[m] -= 1
        else:
            unexpected.append(m)
    for m in unexpected:
        print("qml compiler: cannot compile %s" % m, file=sys.stderr)
    stale = sum(left.values())
    if stale:
        print("qml compiler: %d listed messages no longer occur; scripts/lint_qml.sh --update drops them" % stale)
    if unexpected:
        print("qml compiler: %d bindings or functions it cannot compile and that are not listed in %s "
              "(give the property FINAL, the function types, or list it with its reason)"
              % (len(unexpected), relative(os.path.abspath(allowed_path))), file=sys.stderr)
        return 1
    print("qml compiler: nothing it cannot compile beyond the %d listed" % (len(found)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
