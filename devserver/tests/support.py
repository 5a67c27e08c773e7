"""A devserver on a free port inside the test process, and a small JSON client for it."""

import http.client
import json
import unittest
from urllib.parse import urlencode, urlsplit

from devserver.cli import parse_args
from devserver.server import App

DEMO = ("demo@tarvolix.test", "demo-password-1")
DEMO_ID = "a0000000-0000-4000-8000-000000000001"


class Answer:
    def __init__(self, status, headers, data):
        self.status, self.headers, self.data = status, headers, data
        raw = self.raw = data.decode("utf-8", "replace")
        try:
            self.json = json.loads(raw) if raw else None
        except ValueError:
            self.json = None

    def __repr__(self):
        return f"Answer({self.status}, {self.raw[:300]!r})"


class DevServerCase(unittest.TestCase):
    """One server per test class; every test starts from the seed."""

    args = []

    @classmethod
    def setUpClass(cls):
        cls.app = App(parse_args(["--port", "0", "--control", *cls.args]), log=lambda line: None).start()
        cls.addClassCleanup(cls.app.stop)
        cls.url = cls.app.site_url
        cls.key = cls.app.anon_key

    def setUp(self):
        self.app.reset()

    def call(self, method, path, body=None, token=None, headers=None, query=None, apikey=True, raw=None):
        parts = urlsplit(self.url)
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
        sent = {"Content-Type": "application/json"}
        if apikey:
            sent["apikey"] = self.key
        if token or apikey:
            sent["Authorization"] = f"Bearer {token or self.key}"
        sent.update(headers or {})
        if query:
            path += ("&" if "?" in path else "?") + urlencode(query)
        payload = raw if raw is not None else (json.dumps(body) if body is not None else None)
        try:
            connection.request(method, path, payload, sent)
            reply = connection.getresponse()
            return Answer(reply.status, {k.lower(): v for k, v in reply.getheaders()}, reply.read())
        finally:
            connection.close()

    def sign_in(self, email=DEMO[0], password=None):
        password = password or email.split("@")[0] + "-password-1"
        answer = self.call("POST", "/auth/v1/token?grant_type=password", {"email": email, "password": password})
        self.assertEqual(answer.status, 200, answer)
        return answer.json

    def token(self, email=DEMO[0]):
        return self.sign_in(email)["access_token"]

    def control(self, method, action, body=None):
        return self.call(method, f"/__control/{action}", body, apikey=False)

    def outbox(self):
        return self.control("GET", "outbox").json
