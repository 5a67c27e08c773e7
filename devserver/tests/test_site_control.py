"""The download site and the control endpoint."""

import hashlib
import http.client
from urllib.parse import urlsplit

from devserver.tests.support import DevServerCase


class SiteTest(DevServerCase):
    def test_endpoint_list_and_health(self):
        listed = [e["url"] for e in self.call("GET", "/endpoints.json", apikey=False).json["endpoints"]]
        self.assertEqual(listed, [f"{self.url}/api", self.url])
        cases = [("/api/__health", 200), ("/healthz", 200), ("/api/healthz", 404), ("/__health", 404)]
        for path, status in cases:
            with self.subTest(path=path):
                answer = self.call("GET", path, apikey=False)
                self.assertEqual(answer.status, status)
                if status == 200:
                    self.assertTrue(answer.raw.lstrip().startswith("{"))

    def test_manifest_digests_match_the_served_files(self):
        manifest = self.call("GET", "/version.json", apikey=False).json
        self.assertEqual(set(manifest), {"windows", "macos", "linux"})
        for platform, entry in manifest.items():
            with self.subTest(platform=platform):
                self.assertEqual(entry["version"], "1.1.0")
                data = self.download(entry["url"])
                self.assertEqual(hashlib.sha256(data).hexdigest(), entry["sha256"])
                self.assertEqual(len(data), entry["bytes"])
        self.assertTrue(self.download(manifest["linux"]["url"]).startswith(b"!<arch>\ndebian-binary"))

    def download(self, url):
        self.assertTrue(url.startswith(self.url))
        answer = self.call("GET", urlsplit(url).path, apikey=False)
        self.assertEqual(answer.status, 200)
        return answer.data

    def test_tampered_release(self):
        self.control("POST", "set-release", {"platform": "windows", "version": "9.0.0", "content": "tampered"})
        entry = self.call("GET", "/version.json", apikey=False).json["windows"]
        self.assertEqual(entry["version"], "9.0.0")
        self.assertNotEqual(hashlib.sha256(self.download(entry["url"])).hexdigest(), entry["sha256"])
        self.control("POST", "set-release", {"platform": "windows", "rehash": True})
        entry = self.call("GET", "/version.json", apikey=False).json["windows"]
        self.assertEqual(hashlib.sha256(b"tampered").hexdigest(), entry["sha256"])

    def test_proxy_subscription_links(self):
        cases = [("demo0proxy0token0f3b9c2a71", 200), ("full0proxy0token05e8d1c44", 404),
                 ("lapsed0proxy0token09a7e3b", 404), ("unknown", 404)]
        for token, status in cases:
            with self.subTest(token=token):
                answer = self.call("GET", f"/sub/{token}", apikey=False)
                self.assertEqual(answer.status, status)
        self.assertIn("hk-1 hk-1.vpn.tarvolix.test:1194", self.call("GET", "/sub/demo0proxy0token0f3b9c2a71").raw)

    def test_auth_page(self):
        page = self.call("GET", "/auth", apikey=False)
        self.assertEqual(page.status, 200)
        self.assertIn(self.key, page.raw)


class ControlTest(DevServerCase):
    def test_status_fault_with_raw_body_and_count(self):
        self.control("POST", "fault", {"path": "/rest/v1/plans", "status": 500, "body": "{not json", "times": 1})
        for prefix, status, raw in [("/api", 500, "{not json"), ("", 200, None)]:
            answer = self.call("GET", prefix + "/rest/v1/plans")
            self.assertEqual(answer.status, status)
            if raw:
                self.assertEqual(answer.raw, raw)

    def test_fault_matching(self):
        cases = [  # fault, request method and path, fires
            ({"path": "/rest/v1/plans"}, ("GET", "/api/rest/v1/plans"), True),
            ({"path": "/rest/v1/plans"}, ("GET", "/rest/v1/plans"), True),
            ({"path": "/api/rest/v1/plans"}, ("GET", "/rest/v1/plans"), False),
            ({"path": "/api/__health"}, ("GET", "/api/__health"), True),
            ({"path": "/rest/v1/plans", "method": "HEAD"}, ("GET", "/rest/v1/plans"), False),
            ({"path": "/functions/v1/*"}, ("POST", "/functions/v1/vpn-config"), True),
            ({"path": "/endpoints.json"}, ("GET", "/endpoints.json"), True),
        ]
        for fault, (method, path), fires in cases:
            with self.subTest(fault=fault, path=path):
                self.control("POST", "clear-faults")
                self.control("POST", "fault", {**fault, "status": 418})
                self.assertEqual(self.call(method, path, {} if method == "POST" else None).status == 418, fires)

    def test_remove_one_fault(self):
        relay = self.control("POST", "fault", {"path": "/api/__health", "status": 503}).json["id"]
        direct = self.control("POST", "fault", {"path": "/healthz", "status": 503}).json["id"]
        self.assertEqual(self.control("POST", "remove-fault", {"id": direct}).json, {"removed": True})
        self.assertEqual(self.call("GET", "/healthz").status, 200)
        self.assertEqual(self.call("GET", "/api/__health").status, 503)
        self.assertEqual(self.control("POST", "remove-fault", {"id": direct}).json, {"removed": False})
        self.assertEqual(self.control("POST", "remove-fault", {"id": "x"}).status, 400)
        self.control("POST", "remove-fault", {"id": relay})

    def test_delay_then_normal_answer_and_dropped_connection(self):
        self.control("POST", "fault", {"path": "/rest/v1/plans", "delay_ms": 50, "times": 1})
        self.assertEqual(self.call("GET", "/rest/v1/plans").status, 200)
        self.control("POST", "fault", {"path": "/healthz", "drop": True})
        with self.assertRaises((http.client.HTTPException, ConnectionError)):
            self.call("GET", "/healthz")

    def test_bad_fault_specs(self):
        for rule in ({}, {"path": "rest"}, {"path": "/x", "status": "500"}, {"path": "/x", "colour": 1}):
            with self.subTest(rule=rule):
                self.assertEqual(self.control("POST", "fault", rule).status, 400)

    def test_call_log(self):
        self.control("POST", "clear-calls")
        self.call("GET", "/api/rest/v1/plans?select=id")
        self.call("GET", "/auth/v1/verify?token=secret-value&type=signup", apikey=False)
        calls = self.control("GET", "calls").json
        self.assertEqual([(c["method"], c["path"], c["route"]) for c in calls],
                         [("GET", "/api/rest/v1/plans", "/rest/v1/plans"), ("GET", "/auth/v1/verify", "/auth/v1/verify")])
        self.assertEqual(calls[0]["query"], "select=id")
        self.assertNotIn("secret-value", calls[1]["query"])

    def test_set_changes_rows_and_reset_restores_them(self):
        changed = self.control("POST", "set", {"table": "servers", "match": {"id": "hk-1"},
                                               "values": {"status": "offline"}})
        self.assertEqual(changed.json, {"updated": 1})
        rows = self.call("GET", "/rest/v1/servers?id=eq.hk-1", token=self.token()).json
        self.assertEqual(rows[0]["status"], "offline")
        self.control("POST", "reset")
        rows = self.call("GET", "/rest/v1/servers?id=eq.hk-1", token=self.token()).json
        self.assertEqual(rows[0]["status"], "online")

    def test_set_refuses_unknown_names(self):
        cases = [{"table": "sessions", "match": {}, "values": {"id": "x"}},
                 {"table": "users", "match": {}, "values": {"password_hash": "x"}},
                 {"table": "servers", "match": {"id; DROP": "x"}, "values": {"status": "x"}},
                 {"table": "servers", "match": {"id": "hk-1"}, "values": {}}]
        for body in cases:
            with self.subTest(body=body):
                self.assertEqual(self.control("POST", "set", body).status, 400)

    def test_insert_adds_a_row_the_owner_reads(self):
        full_id = "a0000000-0000-4000-8000-000000000007"
        added = self.control("POST", "insert", {"table": "devices", "values": {
            "user_id": full_id, "device_id": "test-third-device", "name": "Spare Laptop",
            "device_type": "linux", "is_active": False, "last_connected_at": "-1h"}})
        self.assertEqual(added.json, {"inserted": 1})
        rows = self.call("GET", "/rest/v1/devices?select=*", token=self.token("full@tarvolix.test")).json
        self.assertEqual(len(rows), 3)
        spare = next(r for r in rows if r["device_id"] == "test-third-device")
        self.assertTrue(spare["id"] and spare["created_at"])
        self.assertRegex(spare["last_connected_at"], r"^\d{4}-\d\d-\d\dT")
        self.control("POST", "reset")
        self.assertEqual(len(self.call("GET", "/rest/v1/devices", token=self.token("full@tarvolix.test")).json), 2)

    def test_insert_refuses_bad_rows(self):
        cases = [  # body, words of the error
            ({"table": "sessions", "values": {"id": "x"}}, "table must be"),
            ({"table": "users", "values": {"email": "a@b.test", "password_hash": "x"}}, "password_hash"),
            ({"table": "devices", "values": {"device_id; DROP": "x"}}, "unknown columns"),
            ({"table": "devices", "values": {}}, "non-empty"),
            ({"table": "devices", "values": {"device_id": "x", "is_active": "yes"}}, "is_active"),
            ({"table": "devices", "values": {"device_id": {"a": 1}}}, "device_id"),
            ({"table": "devices", "values": {"device_id": "seed-demo-device-work-mac-0001"}}, "refused"),
        ]
        for body, words in cases:
            with self.subTest(body=body):
                answer = self.control("POST", "insert", body)
                self.assertEqual(answer.status, 400)
                self.assertIn(words, answer.json["error"])
        rows = self.call("GET", "/rest/v1/devices", token=self.token()).json
        self.assertEqual(len(rows), 3)


class ControlOffTest(DevServerCase):
    def setUp(self):
        self.app.settings.control = False
        self.addCleanup(setattr, self.app.settings, "control", True)

    def test_control_endpoint_is_off(self):
        for method, action in (("POST", "reset"), ("GET", "outbox"), ("POST", "fault")):
            self.assertEqual(self.control(method, action, {}).status, 404)
