"""The program as the other parts start it: output, the anonymous key and a clean stop."""

import json
import os
import re
import signal
import subprocess
import sys
import unittest
import urllib.request
from pathlib import Path

from devserver import tokens

ROOT = Path(__file__).resolve().parents[2]


def run(*args):
    return subprocess.run([sys.executable, str(ROOT / "devserver"), *args], capture_output=True, text=True, timeout=30)


class CliTest(unittest.TestCase):
    def test_print_anon_key(self):
        default = run("--print-anon-key")
        self.assertEqual(default.returncode, 0)
        key = default.stdout.strip()
        self.assertEqual(len(key), 208)
        self.assertEqual(tokens.decode(key, tokens.DEFAULT_JWT_SECRET)["role"], "anon")
        other = run("--print-anon-key", "--jwt-secret", "s" * 40).stdout.strip()
        self.assertNotEqual(other, key)
        self.assertEqual(run("--print-anon-key", "--jwt-secret", "s" * 40).stdout.strip(), other)

    def test_start_output_and_clean_stop(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=signum.name):
                process = subprocess.Popen([sys.executable, str(ROOT / "devserver"), "--port", "0"],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                try:
                    first = process.stdout.readline()
                    match = re.fullmatch(r"devserver: listening on (http://127\.0\.0\.1:(\d+))\n", first)
                    self.assertTrue(match, first)
                    rest = [process.stdout.readline() for _ in range(4)]
                    self.assertIn(f"{match[1]}/api", rest[0])
                    self.assertIn(run("--print-anon-key").stdout.strip(), rest[2])
                    self.assertIn("demo@tarvolix.test", rest[3])
                    with urllib.request.urlopen(f"{match[1]}/endpoints.json", timeout=5) as reply:
                        self.assertEqual(json.load(reply)["endpoints"][1]["url"], match[1])
                    process.send_signal(signum)
                    self.assertEqual(process.wait(timeout=10), 0)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                    process.stdout.close()
                    process.stderr.close()

    def test_bad_start(self):
        cases = [(["--seed", os.devnull], "not valid JSON"), (["--jwt-secret", "short"], "at least 32")]
        for args, text in cases:
            with self.subTest(args=args):
                result = run("--port", "0", *args)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(text, result.stderr)
