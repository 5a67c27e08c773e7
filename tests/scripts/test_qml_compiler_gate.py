"""scripts/qml_compiler_gate.py on a small report: listed messages pass once each, whatever
their line; anything else fails."""
import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import qml_compiler_gate as gate  # noqa: E402

UNTYPED = "Functions without type annotations won't be compiled"
BITOR = 'Could not compile binding for inputMethodHints: Instruction "generate_BitOr" not implemented'


def report(*warnings):
    files = {}
    for path, line, message, kind in warnings:
        files.setdefault(path, []).append({"line": line, "message": message, "type": kind})
    return {"files": [{"filename": os.path.join(gate.ROOT, p), "warnings": w} for p, w in files.items()]}


class Gate(unittest.TestCase):
    def run_gate(self, rep, allowed, write=False):
        with tempfile.TemporaryDirectory() as d:
            rep_path, allowed_path = os.path.join(d, "r.json"), os.path.join(d, "allowed.txt")
            with open(rep_path, "w") as f:
                json.dump(rep, f)
            if allowed is not None:
                with open(allowed_path, "w") as f:
                    f.write(allowed)
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
                rc = gate.main([rep_path, allowed_path] + (["--write"] if write else []))
            with open(allowed_path) if os.path.exists(allowed_path) else io.StringIO() as f:
                return rc, out.getvalue(), f.read()

    def test_cases(self):
        listed = "# why\nqml/a/A.qml: %s\nqml/a/A.qml: %s\n" % (UNTYPED, BITOR)
        cases = [
            ("listed, lines moved", [("qml/a/A.qml", 90, UNTYPED, "warning"), ("qml/a/A.qml", 3, BITOR, "warning")], 0),
            ("one more of a listed message", [("qml/a/A.qml", 1, UNTYPED, "warning")] * 2, 1),
            ("same message, other file", [("qml/b/B.qml", 1, UNTYPED, "warning")], 1),
            ("fixed ones only shrink the list", [], 0),
            ("information is not gated", [("qml/b/B.qml", 1, UNTYPED, "info")], 0),
        ]
        for name, warnings, expected in cases:
            with self.subTest(name):
                rc, _, _ = self.run_gate(report(*warnings), listed)
                self.assertEqual(rc, expected)

    def test_write_lists_each_message_under_its_reason_and_then_passes(self):
        # A message that goes on over lines (an overload's candidates), in a test file.
        candidates = "Could not compile function reset: No matching override found. Candidates:\nFunction expects 0"
        rep = report(("qml/a/A.qml", 4, BITOR, "warning"), ("qml/b/B.qml", 9, UNTYPED, "warning"),
                     ("tests/qml/T.qml", 2, candidates, "warning"))
        rc, _, written = self.run_gate(rep, None, write=True)
        self.assertEqual(rc, 0)
        self.assertNotIn(gate.ROOT, written)
        self.assertLess(written.index("not implement"), written.index("qml/a/A.qml"))
        self.assertLess(written.index("without type annotations: to be typed"), written.index("qml/b/B.qml"))
        self.assertLess(written.index("A QML test:"), written.index("tests/qml/T.qml: Could not compile"))
        self.assertEqual(self.run_gate(rep, written)[0], 0)


if __name__ == "__main__":
    unittest.main()
