"""scripts/add_final.py on small headers: FINAL where it lacks, nothing else touched."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import add_final  # noqa: E402

CASES = [
    ("plain", "    Q_PROPERTY(int n READ n NOTIFY changed)\n",
     "    Q_PROPERTY(int n READ n NOTIFY changed FINAL)\n", [1]),
    ("already final", "    Q_PROPERTY(int n READ n CONSTANT FINAL)\n",
     "    Q_PROPERTY(int n READ n CONSTANT FINAL)\n", []),
    ("over two lines, type with parentheses",
     "class A {\n    Q_PROPERTY(QList<QPair<int, int>> p READ p\n               NOTIFY pChanged)\n};\n",
     "class A {\n    Q_PROPERTY(QList<QPair<int, int>> p READ p\n               NOTIFY pChanged FINAL)\n};\n", [2]),
    ("mentioned in a comment", "// every Q_PROPERTY(x) here is typed\n",
     "// every Q_PROPERTY(x) here is typed\n", []),
    ("a name that contains FINAL is not FINAL", "    Q_PROPERTY(bool FINALISED READ f)\n",
     "    Q_PROPERTY(bool FINALISED READ f FINAL)\n", [1]),
]


class AddFinal(unittest.TestCase):
    def test_cases(self):
        for name, before, after, lines in CASES:
            with self.subTest(name):
                text, changed = add_final.with_final(before)
                self.assertEqual(text, after)
                self.assertEqual(changed, lines)
                # A second run changes nothing.
                self.assertEqual(add_final.with_final(text), (text, []))


if __name__ == "__main__":
    unittest.main()
