"""Checkout, the payment page and what paying changes."""

from urllib.parse import urlsplit

from devserver import clock
from devserver.tests.support import DevServerCase

OBJECT = {"Accept": "application/vnd.pgrst.object+json"}


class CheckoutTest(DevServerCase):
    def checkout(self, token, plan_id):
        return self.call("POST", "/functions/v1/create-checkout", {"plan_id": plan_id}, token=token)

    def order_status(self, token, out_trade_no):
        return self.call("GET", f"/rest/v1/orders?out_trade_no=eq.{out_trade_no}&select=status",
                         token=token, headers=OBJECT).json["status"]

    def test_refused_checkouts(self):
        token = self.token()
        cases = [("no-such-plan", 400, "invalid_plan"), ("weekly-pass", 400, "plan_inactive"),
                 ("free", 400, "plan_free"), ("", 400, "invalid_request")]
        for plan, status, code in cases:
            with self.subTest(plan=plan):
                answer = self.checkout(token, plan)
                self.assertEqual((answer.status, answer.json["code"]), (status, code))
                self.assertTrue(answer.json["message"])
        self.assertEqual(self.checkout(None, "basic-monthly").status, 401)

    def test_paying_starts_a_subscription_for_a_free_user(self):
        token = self.token("free@tarvolix.test")
        answer = self.checkout(token, "basic-monthly")
        self.assertEqual(answer.status, 200, answer)
        url, out_trade_no = answer.json["url"], answer.json["out_trade_no"]
        self.assertEqual(url, f"{self.url}/pay/{out_trade_no}")
        self.assertEqual(self.order_status(token, out_trade_no), "pending")
        page = self.call("GET", urlsplit(url).path, apikey=False)
        self.assertEqual(page.status, 200)
        for action in ("pay", "fail", "cancel"):
            self.assertIn(f'action="/pay/{out_trade_no}/{action}"', page.raw)
        paid = self.call("POST", f"/pay/{out_trade_no}/pay", apikey=False, raw="")
        self.assertEqual((paid.status, paid.headers["location"]), (303, f"/pay/{out_trade_no}"))
        self.assertEqual(self.order_status(token, out_trade_no), "paid")
        sub = self.call("GET", "/rest/v1/my_active_subscription", token=token, headers=OBJECT).json
        self.assertEqual(sub["plan_name"], "Basic Monthly")
        self.assertAlmostEqual((clock.parse(sub["expires_at"]) - clock.now()).days, 29, delta=1)
        proxy = self.call("GET", "/rest/v1/proxy_subscriptions", token=token, headers=OBJECT).json
        self.assertTrue(proxy["enabled"])
        self.assertEqual(proxy["expires_at"], sub["expires_at"])
        again = self.call("POST", f"/pay/{out_trade_no}/cancel", apikey=False, raw="")
        self.assertEqual(again.status, 409)

    def test_paying_extends_an_active_subscription(self):
        token = self.token()
        before = self.call("GET", "/rest/v1/my_active_subscription", token=token, headers=OBJECT).json
        out_trade_no = self.checkout(token, "ultimate-yearly").json["out_trade_no"]
        self.call("POST", f"/pay/{out_trade_no}/pay", apikey=False, raw="")
        after = self.call("GET", "/rest/v1/my_active_subscription", token=token, headers=OBJECT).json
        self.assertEqual(after["id"], before["id"])
        self.assertEqual(after["plan_id"], "ultimate-yearly")
        self.assertEqual((clock.parse(after["expires_at"]) - clock.parse(before["expires_at"])).days, 365)

    def test_failed_and_cancelled_orders_change_nothing_else(self):
        token = self.token("free@tarvolix.test")
        for action, status in (("fail", "failed"), ("cancel", "cancelled")):
            with self.subTest(action=action):
                out_trade_no = self.checkout(token, "pro-quarterly").json["out_trade_no"]
                self.call("POST", f"/pay/{out_trade_no}/{action}", apikey=False, raw="")
                self.assertEqual(self.order_status(token, out_trade_no), status)
                self.assertEqual(self.call("GET", "/rest/v1/my_active_subscription", token=token).json, [])
