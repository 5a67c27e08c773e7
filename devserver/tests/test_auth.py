"""Sign-in, sign-up, mails, user updates, sign-out and token refresh."""

import time
from urllib.parse import parse_qs, urlsplit

from devserver import tokens
from devserver.tests.support import DEMO, DEMO_ID, DevServerCase


def fragment(location):
    return {k: v[0] for k, v in parse_qs(urlsplit(location).fragment).items()}


class SignInTest(DevServerCase):
    def test_password_sign_in(self):
        cases = [  # email, password, status, error_code
            (DEMO[0], DEMO[1], 200, None),
            ("DEMO@tarvolix.test ", DEMO[1], 200, None),
            (DEMO[0], "wrong-password", 400, "invalid_credentials"),
            ("nobody@tarvolix.test", "whatever-1", 400, "invalid_credentials"),
            ("unconfirmed@tarvolix.test", "unconfirmed-password-1", 400, "email_not_confirmed"),
            ("", "x", 400, "validation_failed"),
        ]
        for email, password, status, code in cases:
            with self.subTest(email=email, password=password):
                answer = self.call("POST", "/auth/v1/token?grant_type=password", {"email": email, "password": password})
                self.assertEqual(answer.status, status, answer)
                if code:
                    self.assertEqual(answer.json["error_code"], code)
                    self.assertTrue(answer.json["msg"])
                else:
                    session = answer.json
                    self.assertEqual(session["token_type"], "bearer")
                    self.assertEqual(session["user"]["id"], DEMO_ID)
                    self.assertEqual(session["user"]["user_metadata"]["name"], "Demo User")
                    claims = tokens.decode(session["access_token"], self.app.settings.jwt_secret)
                    self.assertEqual((claims["sub"], claims["role"]), (DEMO_ID, "authenticated"))
                    self.assertEqual(session["expires_at"], claims["exp"])

    def test_api_key_is_required_on_both_base_urls(self):
        for prefix in ("", "/api"):
            with self.subTest(prefix=prefix):
                self.assertEqual(self.call("GET", prefix + "/rest/v1/plans", apikey=False).status, 401)
                wrong = self.call("GET", prefix + "/rest/v1/plans", headers={"apikey": self.key[:-2] + "xx"})
                self.assertEqual((wrong.status, wrong.json["message"]), (401, "Invalid API key"))
                self.assertEqual(self.call("GET", prefix + "/rest/v1/plans").status, 200)

    def test_user_endpoint_refuses_bad_and_expired_tokens(self):
        secret = self.app.settings.jwt_secret
        session = self.sign_in()
        claims = tokens.decode(session["access_token"], secret)
        expired = tokens.encode({**claims, "exp": int(time.time()) - 5}, secret)
        forged = tokens.encode(claims, "another-secret-of-at-least-32-characters")
        for token, status, code in [(session["access_token"], 200, None), (expired, 403, "bad_jwt"),
                                    (forged, 403, "bad_jwt"), (self.key, 403, "bad_jwt")]:
            with self.subTest(code=code, token=token[-6:]):
                answer = self.call("GET", "/auth/v1/user", token=token)
                self.assertEqual(answer.status, status, answer)
                if code:
                    self.assertEqual(answer.json["error_code"], code)
        rest = self.call("GET", "/rest/v1/orders", token=expired)
        self.assertEqual((rest.status, rest.json["code"]), (401, "PGRST303"))


class RefreshAndSignOutTest(DevServerCase):
    def refresh(self, refresh_token):
        return self.call("POST", "/auth/v1/token?grant_type=refresh_token", {"refresh_token": refresh_token})

    def test_refresh_rotates_the_token(self):
        first = self.sign_in()
        second = self.refresh(first["refresh_token"])
        self.assertEqual(second.status, 200, second)
        self.assertNotEqual(second.json["refresh_token"], first["refresh_token"])
        self.assertEqual(self.call("GET", "/auth/v1/user", token=second.json["access_token"]).status, 200)
        # A racing second refresh with the same token shortly after still succeeds ...
        self.assertEqual(self.refresh(first["refresh_token"]).status, 200)
        # ... but reuse long after rotation ends the whole session.
        self.app.store.update("refresh_tokens", {"token_hash": tokens.digest(first["refresh_token"])},
                              {"revoked_at": time.time() - 60})
        reused = self.refresh(first["refresh_token"])
        self.assertEqual((reused.status, reused.json["error_code"]), (400, "refresh_token_already_used"))
        gone = self.refresh(second.json["refresh_token"])
        self.assertEqual((gone.status, gone.json["error_code"]), (400, "refresh_token_not_found"))

    def test_unknown_refresh_token(self):
        answer = self.refresh("not-a-token")
        self.assertEqual((answer.status, answer.json["error_code"]), (400, "refresh_token_not_found"))

    def test_local_sign_out_ends_only_this_session(self):
        here, elsewhere = self.sign_in(), self.sign_in()
        answer = self.call("POST", "/auth/v1/logout?scope=local", token=here["access_token"])
        self.assertEqual(answer.status, 204)
        gone = self.call("GET", "/auth/v1/user", token=here["access_token"])
        self.assertEqual((gone.status, gone.json["error_code"]), (403, "session_not_found"))
        self.assertEqual(self.refresh(here["refresh_token"]).status, 400)
        self.assertEqual(self.call("GET", "/auth/v1/user", token=elsewhere["access_token"]).status, 200)


class SignUpTest(DevServerCase):
    def signup(self, email, password="new-password-1", data=None):
        return self.call("POST", "/auth/v1/signup", {"email": email, "password": password, "data": data or {}})

    def test_sign_up_returns_a_session_and_grants_free_time(self):
        answer = self.signup("new@tarvolix.test", data={"name": "New", "device_fingerprint": "fp-1"})
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(answer.json["user"]["user_metadata"], {"name": "New", "device_fingerprint": "fp-1"})
        token = answer.json["access_token"]
        entitlement = self.call("GET", "/rest/v1/my_entitlement", token=token,
                                headers={"Accept": "application/vnd.pgrst.object+json"})
        self.assertEqual(entitlement.json["tier"], "free")
        self.assertEqual(self.outbox(), [])

    def test_sign_up_errors(self):
        cases = [("demo@tarvolix.test", "long-enough-1", 422, "user_already_exists"),
                 ("not-an-address", "long-enough-1", 400, "validation_failed"),
                 ("short@tarvolix.test", "12345", 422, "weak_password")]
        for email, password, status, code in cases:
            with self.subTest(email=email):
                answer = self.signup(email, password)
                self.assertEqual((answer.status, answer.json["error_code"]), (status, code), answer)


class ConfirmEmailTest(DevServerCase):
    args = ["--confirm-email"]

    def test_sign_up_needs_the_mailed_link(self):
        answer = self.call("POST", "/auth/v1/signup?redirect_to=http%3A%2F%2F127.0.0.1%3A1%2Fdone",
                           {"email": "wait@tarvolix.test", "password": "wait-password-1", "data": {"name": "W"}})
        self.assertEqual(answer.status, 200, answer)
        self.assertNotIn("access_token", answer.json)
        self.assertEqual(answer.json["email"], "wait@tarvolix.test")
        refused = self.call("POST", "/auth/v1/token?grant_type=password",
                            {"email": "wait@tarvolix.test", "password": "wait-password-1"})
        self.assertEqual(refused.json["error_code"], "email_not_confirmed")
        self.call("POST", "/auth/v1/resend", {"type": "signup", "email": "wait@tarvolix.test"})
        mails = self.outbox()
        self.assertEqual([(m["to"], m["kind"]) for m in mails], [("wait@tarvolix.test", "signup")] * 2)
        first, last = (urlsplit(m["link"]) for m in mails)
        replaced = self.call("GET", f"{first.path}?{first.query}", apikey=False)
        self.assertTrue(replaced.headers["location"].startswith("http://127.0.0.1:1/done#error="))
        opened = self.call("GET", f"{last.path}?{last.query}", apikey=False)
        self.assertEqual(opened.status, 303)
        self.assertTrue(opened.headers["location"].startswith(f"{self.url}/auth#"))
        self.assertEqual(fragment(opened.headers["location"])["type"], "signup")
        self.sign_in("wait@tarvolix.test", "wait-password-1")
        again = self.call("GET", f"{last.path}?{last.query}", apikey=False)
        self.assertEqual(fragment(again.headers["location"])["error_code"], "otp_expired")

    def test_sign_up_of_a_taken_address_looks_like_a_new_one(self):
        answer = self.call("POST", "/auth/v1/signup", {"email": DEMO[0], "password": "other-password-1"})
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.json["identities"], [])
        self.assertNotEqual(answer.json["id"], DEMO_ID)
        self.assertEqual(self.outbox(), [])


class RecoveryAndUpdateTest(DevServerCase):
    def test_recovery_mail_leads_to_the_redirect_address(self):
        cases = [  # query, body extra, expected start of the link's redirect
            ("?redirect_to=http%3A%2F%2F127.0.0.1%3A9%2Fauth", {}, "http://127.0.0.1:9/auth"),
            ("", {"redirect_to": "http://localhost:9/x"}, "http://localhost:9/x"),
            ("?redirect_to=https%3A%2F%2Fevil.example%2F", {}, None),  # falls back to this site's page
        ]
        for query, extra, expected in cases:
            with self.subTest(query=query, extra=extra):
                self.app.reset()
                answer = self.call("POST", "/auth/v1/recover" + query, {"email": DEMO[0], **extra})
                self.assertEqual((answer.status, answer.json), (200, {}))
                [mail] = self.outbox()
                self.assertEqual((mail["to"], mail["kind"]), (DEMO[0], "recovery"))
                self.assertEqual(mail["redirect_to"], expected or f"{self.url}/auth")
                link = urlsplit(mail["link"])
                opened = self.call("GET", f"{link.path}?{link.query}", apikey=False)
                session = fragment(opened.headers["location"])
                self.assertEqual(session["type"], "recovery")
                changed = self.call("PUT", "/auth/v1/user", {"password": "brand-new-password"},
                                    token=session["access_token"])
                self.assertEqual(changed.status, 200, changed)
                self.sign_in(DEMO[0], "brand-new-password")

    def test_recovery_of_an_unknown_address_sends_nothing(self):
        self.assertEqual(self.call("POST", "/auth/v1/recover", {"email": "ghost@tarvolix.test"}).status, 200)
        self.assertEqual(self.outbox(), [])

    def test_user_updates(self):
        token = self.token()
        named = self.call("PUT", "/auth/v1/user", {"data": {"name": "Renamed"}}, token=token)
        self.assertEqual(named.json["user_metadata"], {"name": "Renamed"})
        same = self.call("PUT", "/auth/v1/user", {"password": DEMO[1]}, token=token)
        self.assertEqual((same.status, same.json["error_code"]), (422, "same_password"))
        taken = self.call("PUT", "/auth/v1/user", {"email": "free@tarvolix.test"}, token=token)
        self.assertEqual((taken.status, taken.json["error_code"]), (422, "email_exists"))
        pending = self.call("PUT", "/auth/v1/user", {"email": "moved@tarvolix.test"}, token=token)
        self.assertEqual((pending.json["email"], pending.json["new_email"]), (DEMO[0], "moved@tarvolix.test"))
        [mail] = self.outbox()
        self.assertEqual((mail["to"], mail["kind"]), ("moved@tarvolix.test", "email_change"))
        link = urlsplit(mail["link"])
        self.call("GET", f"{link.path}?{link.query}", apikey=False)
        self.sign_in("moved@tarvolix.test", DEMO[1])
