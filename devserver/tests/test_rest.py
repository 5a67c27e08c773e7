"""The REST subset: selects, embeds, filters, order, paging, counts, single objects, delete, row access."""

from devserver.tests.support import DEMO_ID, DevServerCase

OBJECT = {"Accept": "application/vnd.pgrst.object+json"}
FREE_ID = "a0000000-0000-4000-8000-000000000002"


class ReadTest(DevServerCase):
    def setUp(self):
        super().setUp()
        self.demo = self.token()

    def get(self, path, token=None, **kw):
        return self.call("GET", "/rest/v1/" + path, token=token or self.demo, **kw)

    def test_catalog_query_of_the_client(self):
        answer = self.get("servers?select=id,name,country,country_code,protocol,status,is_premium"
                          "&order=country.asc.nullslast")
        self.assertEqual(answer.status, 200)
        self.assertEqual(set(answer.json[0]), {"id", "name", "country", "country_code", "protocol", "status", "is_premium"})
        countries = [row["country"] for row in answer.json]
        self.assertEqual(countries, sorted(countries))
        self.assertEqual(answer.headers["content-range"], f"0-{len(countries) - 1}/*")

    def test_filters_and_order(self):
        cases = [  # query, expected first ids (or column values)
            ("plans?is_active=eq.true&order=price.asc.nullslast", "id",
             ["free", "basic-monthly", "pro-quarterly", "ultimate-yearly"]),
            ("plans?order=price.desc&limit=2", "id", ["ultimate-yearly", "pro-quarterly"]),
            ("plans?is_active=eq.false", "id", ["weekly-pass"]),
            ("plans?price=gt.40&order=id", "id", ["pro-quarterly", "ultimate-yearly"]),
            ("plans?id=in.(free,weekly-pass)&order=id.desc", "id", ["weekly-pass", "free"]),
            ("servers?country_code=eq.HK&order=id", "id", ["hk-1", "hk-2"]),
            ("servers?status=not.eq.online&order=id&select=id", "id", ["au-syd-1", "jp-osa-1", "nl-ams-1"]),
            ("devices?user_id=eq." + DEMO_ID + "&order=last_connected_at.desc.nullslast,created_at.desc.nullslast",
             "name", ["Work MacBook", "Home PC", "iPhone"]),
            ("devices?order=last_connected_at.desc", "name", ["iPhone", "Work MacBook", "Home PC"]),
            ("orders?status=eq.refunded&select=out_trade_no", "out_trade_no", ["TVDEMO0010"]),
        ]
        for query, column, expected in cases:
            with self.subTest(query=query):
                answer = self.get(query)
                self.assertEqual(answer.status, 200, answer)
                self.assertEqual([row[column] for row in answer.json], expected)

    def test_embedded_plan(self):
        answer = self.get("subscriptions?select=*,%20plan:plans(*)&user_id=eq." + DEMO_ID +
                          "&status=eq.active&order=created_at.desc.nullslast&limit=1")
        [row] = answer.json
        self.assertEqual((row["plan_id"], row["plan"]["name"], row["plan"]["price"]),
                         ("pro-quarterly", "Pro Quarterly", 49.9))
        named = self.get("orders?select=out_trade_no,bought:plans(name)&limit=1&order=created_at.desc")
        self.assertEqual(named.json, [{"out_trade_no": "TVDEMO0001", "bought": {"name": "Pro Quarterly"}}])

    def test_paging_and_counts(self):
        page = self.get("orders?user_id=eq." + DEMO_ID + "&order=created_at.desc.nullslast&offset=20&limit=20")
        self.assertEqual([r["out_trade_no"] for r in page.json], [f"TVDEMO{n:04d}" for n in range(21, 26)])
        self.assertEqual(page.headers["content-range"], "20-24/*")
        head = self.call("HEAD", "/rest/v1/orders?user_id=eq." + DEMO_ID, token=self.demo,
                         headers={"Prefer": "count=exact"})
        self.assertEqual((head.status, head.raw, head.headers["content-range"]), (200, "", "0-24/25"))
        ranged = self.get("orders?order=created_at.desc", headers={"Range": "0-9", "Prefer": "count=exact"})
        self.assertEqual((ranged.status, len(ranged.json), ranged.headers["content-range"]), (206, 10, "0-9/25"))
        none = self.get("orders?status=eq.nothing", headers={"Prefer": "count=exact"})
        self.assertEqual((none.json, none.headers["content-range"]), ([], "*/0"))

    def test_single_object(self):
        cases = [  # query, status, detail
            ("orders?out_trade_no=eq.TVDEMO0004&select=status", 200, None),
            ("orders?out_trade_no=eq.NOPE&select=status", 406, "The result contains 0 rows"),
            ("orders?status=eq.pending", 406, "The result contains 2 rows"),
        ]
        for query, status, detail in cases:
            with self.subTest(query=query):
                answer = self.get(query, headers=OBJECT)
                self.assertEqual(answer.status, status, answer)
                if detail:
                    self.assertEqual((answer.json["code"], answer.json["details"]), ("PGRST116", detail))
                else:
                    self.assertEqual(answer.json, {"status": "pending"})
                    self.assertTrue(answer.headers["content-type"].startswith("application/vnd.pgrst.object+json"))

    def test_views_answer_the_callers_row(self):
        cases = [  # user, view, expected (None: no row)
            ("demo@tarvolix.test", "my_active_subscription", ("plan_name", "Pro Quarterly")),
            ("free@tarvolix.test", "my_active_subscription", None),
            ("lapsed@tarvolix.test", "my_active_subscription", None),
            ("demo@tarvolix.test", "my_entitlement", ("tier", "paid")),
            ("free@tarvolix.test", "my_entitlement", ("is_active", True)),
            ("expired@tarvolix.test", "my_entitlement", ("is_active", False)),
            ("noplan@tarvolix.test", "my_entitlement", None),
        ]
        for email, view, expected in cases:
            with self.subTest(email=email, view=view):
                rows = self.get(view, token=self.token(email)).json
                if expected is None:
                    self.assertEqual(rows, [])
                else:
                    self.assertEqual(len(rows), 1)
                    self.assertEqual(rows[0][expected[0]], expected[1])

    def test_row_access(self):
        free = self.token("free@tarvolix.test")
        cases = [  # path, token (None: anonymous key), expected row count
            ("plans", None, 5),
            ("servers", None, 0),
            ("orders", None, 0),
            ("my_entitlement", None, 0),
            ("servers", free, 12),
            ("orders?user_id=eq." + DEMO_ID, free, 0),
            ("orders", self.demo, 25),
            ("devices", self.demo, 3),
            ("proxy_subscriptions?user_id=eq." + FREE_ID, free, 0),
        ]
        for path, token, count in cases:
            with self.subTest(path=path, signed_in=bool(token)):
                answer = self.call("GET", "/rest/v1/" + path, token=token)
                self.assertEqual((answer.status, len(answer.json)), (200, count))

    def test_errors(self):
        cases = [  # path, method, status, code
            ("servers?select=id,secret", "GET", 400, "42703"),
            ("servers?nonsense=eq.1", "GET", 400, "42703"),
            ("plans?price=eq.cheap", "GET", 400, "22P02"),
            ("users", "GET", 404, "PGRST205"),
            ("servers?select=*,plans(*)", "GET", 400, "PGRST200"),
            ("orders", "POST", 403, "42501"),
            ("orders?id=eq.x", "DELETE", 403, "42501"),
        ]
        for path, method, status, code in cases:
            with self.subTest(path=path, method=method):
                answer = self.call(method, "/rest/v1/" + path, {} if method == "POST" else None, token=self.demo)
                self.assertEqual((answer.status, answer.json["code"]), (status, code), answer)
                self.assertEqual(set(answer.json), {"code", "message", "details", "hint"})


class DeleteTest(DevServerCase):
    def test_delete_only_touches_own_rows(self):
        demo, full = self.token(), self.token("full@tarvolix.test")
        mine = "e0000000-0000-4000-8000-000000000002"
        other = f"id=eq.e0000000-0000-4000-8000-000000000007&user_id=eq.{DEMO_ID}"
        self.assertEqual(self.call("DELETE", "/rest/v1/devices?" + other, token=demo).status, 204)
        self.assertEqual(len(self.call("GET", "/rest/v1/devices", token=full).json), 2)
        gone = self.call("DELETE", f"/rest/v1/devices?id=eq.{mine}&user_id=eq.{DEMO_ID}", token=demo,
                         headers={"Prefer": "return=representation"})
        self.assertEqual([row["name"] for row in gone.json], ["Home PC"])
        self.assertEqual(len(self.call("GET", "/rest/v1/devices", token=demo).json), 2)
        self.assertEqual(self.call("DELETE", "/rest/v1/devices?id=eq." + mine).status, 401)
