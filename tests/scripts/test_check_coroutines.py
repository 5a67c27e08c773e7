"""The coroutine check of scripts/check_format.sh, on small sources: what it must find and
what it must leave alone."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_coroutines  # noqa: E402

FOUND = [
    ("await in if", "QCoro::Task<void> f() {\n  if (!(co_await g()))\n    co_return;\n}", [2]),
    ("await in while", "QCoro::Task<void> f() {\n  while (co_await more()) {}\n}", [2]),
    ("await in if with initialiser", "Task<> f() {\n  if (auto x = co_await g(); x) {}\n}", [2]),
    ("await in a conditional", "Task<int> f(bool b) {\n  co_return b ? co_await g() : 0;\n}", [2]),
    ("const reference", "QCoro::Task<void> S::load(const QString &id) const\n{\n  co_await g(id);\n}", [1]),
    ("mutable reference", "QCoro::Task<int> f(QNetworkAccessManager &http) { co_return co_await g(http); }", [1]),
    ("rvalue reference, second", "Task<int> f(int a, QString &&b) { co_return a; }", [1]),
    ("dropped answer", "Task<> S::f() {\n  setBusy(true);\n  co_await alive(this, g());\n}", [3]),
    ("lambda", "auto l = [this](const Row &r) -> QCoro::Task<void> {\n  co_await g(r);\n};", [1]),
]

LEFT_ALONE = [
    ("await bound first", "Task<void> f() {\n  const bool in = co_await g();\n  if (!in) co_return;\n}"),
    ("by value", "QCoro::Task<void> f(QString id, QPointer<QObject> p) { co_await g(id); }"),
    ("reference inside a type", "Task<void> f(std::function<void(const Row &)> cb) { co_await g(cb); }"),
    ("declaration only", "QCoro::Task<void> load(const QString &id);"),
    ("not a coroutine", "QCoro::Task<int> f(const QString &id) { return g(id); }"),
    ("plain function", "void f(const QString &id) { if (co) {} }"),
    ("in a comment and a string", "// if (co_await x)\nTask<> f() { say(\"a ? co_await b\"); co_await g(); }"),
    ("ternary apart from the await", "Task<> f(bool b) {\n  const int n = b ? 1 : 2;\n  co_await g(n);\n}"),
    ("answer kept", "Task<> S::f() {\n  const auto rows = co_await alive(this, g());\n  if (!rows) co_return;\n}"),
    ("default argument", "Task<> f(int flags = A & B) { co_await g(flags); }"),
]

# Screen sources: every wait of a member coroutine goes through alive().
SCREEN_FOUND = [
    ("bare wait", "Task<> S::load() {\n  const Rows rows = co_await Service::rows();\n  show(rows);\n}", [2]),
    ("second wait bare", "Task<> S::f() {\n  const auto a = co_await alive(this, g());\n  if (!a) co_return;\n"
     "  co_await h();\n}", [4]),
    ("void wait last", "QCoro::Task<void> S::f(QString id) const\n{\n  co_await Service::remove(id);\n}", [3]),
]

SCREEN_LEFT_ALONE = [
    ("through alive", "Task<> S::f() {\n  const auto rows = co_await alive(this, g());\n  if (!rows) co_return;\n}"),
    ("free function runs to its end", "Task<> endSession() {\n  co_await a();\n  co_await b();\n}"),
    ("lambda", "auto l = []() -> QCoro::Task<bool> { co_return co_await g(); };"),
    ("no wait", "Task<int> S::f() { co_return 1; }"),
]


def check(source, screens=None):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
        f.write(source)
    try:
        return check_coroutines.check(f.name, screens)
    finally:
        os.unlink(f.name)


class CheckCoroutines(unittest.TestCase):
    def test_finds(self):
        for name, source, lines in FOUND:
            with self.subTest(name):
                self.assertEqual([line for line, _ in check(source)], lines)

    def test_leaves_alone(self):
        for name, source in LEFT_ALONE:
            with self.subTest(name):
                self.assertEqual(check(source), [])

    def test_screen_waits(self):
        for name, source, lines in SCREEN_FOUND:
            with self.subTest(name):
                self.assertEqual([line for line, _ in check(source, screens=True)], lines)
                # Outside the screens a member may wait as it likes.
                self.assertEqual(check(source, screens=False), [])
        for name, source in SCREEN_LEFT_ALONE:
            with self.subTest(name):
                self.assertEqual(check(source, screens=True), [])

    def test_screens_go_by_the_path(self):
        source = "Task<> S::f() {\n  co_await g();\n}"
        with tempfile.TemporaryDirectory() as root:
            for where, lines in (("src/screens/entry", [2]), ("src/services", [])):
                os.makedirs(os.path.join(root, where))
                path = os.path.join(root, where, "a.cpp")
                with open(path, "w") as f:
                    f.write(source)
                with self.subTest(where):
                    self.assertEqual([line for line, _ in check_coroutines.check(path)], lines)

    def test_names_the_parameter(self):
        (_, what), = check("Task<> S::f(int a, const Row &row) { co_await g(row); }")
        self.assertIn("S::f", what)
        self.assertIn("const Row &row", what)


if __name__ == "__main__":
    unittest.main()
