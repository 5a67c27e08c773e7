"""Device registration, connection marks and profile issuing."""

from devserver.tests.support import DevServerCase

DEMO_DEVICE = "seed-demo-device-work-mac-0001"
NOPLAN_ID = "a0000000-0000-4000-8000-000000000005"


class RulesCase(DevServerCase):
    def register(self, token, device_id, name="Mac", kind="macos"):
        answer = self.call("POST", "/rest/v1/rpc/register_device",
                           {"p_device_id": device_id, "p_device_name": name, "p_device_type": kind}, token=token)
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(len(answer.json), 1)
        return answer.json[0]

    def issue(self, token, server_id, device_id):
        return self.call("POST", "/functions/v1/vpn-config", {"server_id": server_id, "device_id": device_id,
                                                              "device_name": "Mac", "device_type": "macos"},
                         token=token)


class RegistrationTest(RulesCase):
    def test_statuses(self):
        cases = [  # user (None: anonymous), device id, status
            ("demo@tarvolix.test", "new-mac-1", "ok"),
            ("demo@tarvolix.test", DEMO_DEVICE, "ok"),
            ("free@tarvolix.test", "free-mac-1", "ok"),
            ("expired@tarvolix.test", "expired-mac-1", "ok"),
            (None, "anon-mac-1", "not_authenticated"),
            ("noplan@tarvolix.test", "noplan-mac-1", "no_subscription"),
            ("lapsed@tarvolix.test", "lapsed-mac-1", "no_subscription"),
            ("full@tarvolix.test", "full-mac-3", "device_limit"),
            ("free@tarvolix.test", DEMO_DEVICE, "device_conflict"),
            ("demo@tarvolix.test", "   ", "invalid_request"),
            ("demo@tarvolix.test", "x" * 129, "invalid_request"),
        ]
        for email, device, status in cases:
            with self.subTest(email=email, device=device[:20]):
                row = self.register(self.token(email) if email else None, device)
                self.assertEqual(row["status"], status)
                self.assertEqual(bool(row["created_device_id"]), status == "ok")

    def test_registering_again_keeps_the_row(self):
        token = self.token()
        first = self.register(token, "again-1")
        second = self.register(token, "again-1", name="Renamed Mac")
        self.assertEqual(first["created_device_id"], second["created_device_id"])
        names = [d["name"] for d in self.call("GET", "/rest/v1/devices?device_id=eq.again-1", token=token).json]
        self.assertEqual(names, ["Renamed Mac"])

    def test_mark_device_connected(self):
        token = self.token()
        before = self.call("GET", "/rest/v1/devices?name=eq.Home%20PC", token=token).json[0]
        answer = self.call("POST", "/rest/v1/rpc/mark_device_connected",
                           {"p_device_id": "seed-demo-device-home-pc-00002"}, token=token)
        self.assertEqual(answer.status, 204)
        after = self.call("GET", "/rest/v1/devices?name=eq.Home%20PC", token=token).json[0]
        self.assertTrue(after["is_active"])
        self.assertGreater(after["last_connected_at"], before["last_connected_at"])

    def test_unknown_function_or_parameters(self):
        for name, params in [("drop_everything", {}), ("register_device", {"device": "x"})]:
            with self.subTest(name=name):
                answer = self.call("POST", f"/rest/v1/rpc/{name}", params, token=self.token())
                self.assertEqual((answer.status, answer.json["code"]), (404, "PGRST202"))


class ProfileTest(RulesCase):
    def device_of(self, email, fingerprint):
        token = self.token(email)
        return token, self.register(token, fingerprint)["created_device_id"]

    def test_issued_profile(self):
        token, device = self.device_of("demo@tarvolix.test", "profile-mac")
        answer = self.issue(token, "us-nyc-1", device)
        self.assertEqual(answer.status, 200, answer)
        body = answer.json
        self.assertEqual((body["server"]["id"], body["server"]["name"], body["server"]["protocol"]),
                         ("us-nyc-1", "New York", "openvpn"))
        profile = body["openvpn"]
        self.assertIn("auth-user-pass\n", profile["config"])
        self.assertIn("remote 127.0.0.1 1\n", profile["config"])
        self.assertIn("<ca>\n-----BEGIN CERTIFICATE-----", profile["config"])
        self.assertTrue(profile["username"] and profile["password"])
        self.assertEqual(profile["expires_at"], body["expires_at"])
        self.assertIs(body["cert_required"], False)
        again = self.issue(token, "us-nyc-1", device).json["openvpn"]
        self.assertNotEqual(again["password"], profile["password"])

    def test_refusals(self):
        demo, demo_device = self.device_of("demo@tarvolix.test", "demo-mac-x")
        free, free_device = self.device_of("free@tarvolix.test", "free-mac-x")
        expired, expired_device = self.device_of("expired@tarvolix.test", "expired-mac-x")
        disabled, disabled_device = self.device_of("disabled@tarvolix.test", "disabled-mac-x")
        self.app.store.insert("devices", {"id": "noplan-row", "user_id": NOPLAN_ID, "device_id": "noplan-fp",
                                          "name": "Mac", "device_type": "macos", "is_active": False})
        noplan = self.token("noplan@tarvolix.test")
        cases = [  # token, server, device, status, code
            (demo, "hk-1", demo_device, 200, None),
            (free, "hk-2", free_device, 200, None),
            (None, "hk-1", demo_device, 401, "not_authenticated"),
            (free, "us-nyc-1", free_device, 403, "premium_node_required"),
            (expired, "hk-1", expired_device, 403, "no_entitlement"),
            (noplan, "hk-1", "noplan-row", 402, "no_subscription"),
            (disabled, "hk-1", disabled_device, 403, "account_disabled"),
            (demo, "nl-ams-1", demo_device, 503, "server_unavailable"),
            (demo, "au-syd-1", demo_device, 503, "server_unavailable"),
            (demo, "ca-tor-1", demo_device, 400, "server_unavailable"),
            (demo, "xx-none", demo_device, 404, "server_unavailable"),
            (demo, "jp-osa-1", demo_device, 503, "pool_exhausted"),
            (demo, "hk-1", free_device, 409, "device_conflict"),
            (demo, "hk-1", "never-registered", 400, "device_not_registered"),
            (demo, "", demo_device, 400, "invalid_request"),
        ]
        for token, server, device, status, code in cases:
            with self.subTest(server=server, code=code):
                answer = self.issue(token, server, device)
                self.assertEqual(answer.status, status, answer)
                if code:
                    self.assertEqual(answer.json["code"], code)
                    self.assertTrue(answer.json["message"])

    def test_device_beyond_a_smaller_plan(self):
        token = self.token()
        rows = self.call("GET", "/rest/v1/devices?order=created_at.asc", token=token).json
        self.control("POST", "set", {"table": "plans", "match": {"id": "pro-quarterly"}, "values": {"max_devices": 2}})
        self.assertEqual(self.issue(token, "hk-1", rows[0]["id"]).status, 200)
        refused = self.issue(token, "hk-1", rows[2]["id"])
        self.assertEqual((refused.status, refused.json["code"]), (403, "device_limit_reached"))

    def test_free_time_ending_soon_caps_the_profile(self):
        token, device = self.device_of("soon@tarvolix.test", "soon-mac")
        body = self.issue(token, "hk-1", device).json
        grant = self.app.store.one("entitlements", {"user_id": "a0000000-0000-4000-8000-000000000003"})
        self.assertEqual(body["expires_at"], grant["expires_at"])


class FreeFallbackTest(RulesCase):
    args = ["--free-fallback-mbit", "10"]

    def test_used_up_free_time_keeps_free_locations_slowly(self):
        token = self.token("expired@tarvolix.test")
        device = self.register(token, "slow-mac")["created_device_id"]
        answer = self.issue(token, "hk-1", device)
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(answer.json["bandwidth_limit_mbit"], 10)
        self.assertIn("shaper 1250000\n", answer.json["openvpn"]["config"])
        self.assertEqual(self.issue(token, "jp-tyo-1", device).json["code"], "premium_node_required")
