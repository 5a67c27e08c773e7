"""The test control endpoint (/__control/*, only with --control): reset, outbox, faults,
call log, row changes and the published release."""

import collections
import hashlib
import sqlite3
import threading
from urllib.parse import parse_qsl, urlencode

from . import clock, store as store_mod
from .web import BadJson, json_response

SECRET_PARAMS = {"apikey", "token", "code", "access_token", "refresh_token"}


class Faults:
    def __init__(self):
        self._lock = threading.Lock()
        self._faults = []
        self._next = 1

    def add(self, rule):
        with self._lock:
            fault = dict(rule, id=self._next)
            self._next += 1
            self._faults.append(fault)
            return fault["id"]

    def clear(self):
        with self._lock:
            self._faults = []

    def remove(self, fault_id):
        """Removes one fault; True when it was there."""
        with self._lock:
            kept = [f for f in self._faults if f["id"] != fault_id]
            removed = len(kept) != len(self._faults)
            self._faults = kept
            return removed

    def take(self, request):
        """The first fault that matches the request, counted as fired."""
        with self._lock:
            for fault in self._faults:
                if fault.get("method") and fault["method"].upper() != request.method:
                    continue
                pattern = fault["path"]
                subject = request.path if pattern == "/api" or pattern.startswith("/api/") else request.route
                hit = subject.startswith(pattern[:-1]) if pattern.endswith("*") else subject == pattern
                if not hit:
                    continue
                if fault.get("times") is not None:
                    if fault["times"] <= 0:
                        continue
                    fault["times"] -= 1
                return dict(fault)
        return None


class Calls:
    def __init__(self, limit=1000):
        self._lock = threading.Lock()
        self._calls = collections.deque(maxlen=limit)

    def record(self, request, status):
        query = [(k, "***" if k in SECRET_PARAMS else v) for k, v in parse_qsl(request.query_string, True)]
        with self._lock:
            self._calls.append({"method": request.method, "path": request.path, "route": request.route,
                                "query": urlencode(query), "status": status, "at": clock.now_iso()})

    def list(self):
        with self._lock:
            return list(self._calls)

    def clear(self):
        with self._lock:
            self._calls.clear()


def _bad(message):
    return json_response(400, {"error": message})


def _fault_spec(body):
    if not isinstance(body.get("path"), str) or not body["path"].startswith("/"):
        return None, "path must be a text starting with /"
    checks = {"method": str, "status": int, "delay_ms": int, "body": str, "content_type": str,
              "drop": bool, "times": int, "headers": dict}
    for key, kind in checks.items():
        if key in body and body[key] is not None and (not isinstance(body[key], kind) or
                                                       (kind is int and isinstance(body[key], bool))):
            return None, f"{key} must be of type {kind.__name__}"
    unknown = set(body) - set(checks) - {"path"}
    if unknown:
        return None, f"unknown keys: {', '.join(sorted(unknown))}"
    if "status" in body and not 100 <= body["status"] <= 599:
        return None, "status must be an HTTP status"
    return {k: v for k, v in body.items() if v is not None}, None


def _set_rows(app, body):
    table, match, values = body.get("table"), body.get("match"), body.get("values")
    if table not in store_mod.SETTABLE:
        return _bad(f"table must be one of: {', '.join(store_mod.SETTABLE)}")
    if not isinstance(match, dict) or not isinstance(values, dict) or not values:
        return _bad("match must be an object and values a non-empty object")
    allowed = store_mod.SETTABLE[table]
    unknown = [c for c in list(match) + list(values) if c not in allowed]
    if unknown:
        return _bad(f"unknown columns of {table}: {', '.join(unknown)}")
    kinds = store_mod.SCHEMA[table]
    values = {c: clock.resolve(v) if kinds[c] == "time" else v for c, v in values.items()}
    match = {c: clock.resolve(v) if kinds[c] == "time" else v for c, v in match.items()}
    with app.store.lock:
        return json_response(200, {"updated": app.store.update(table, match, values)})


# Python types a value of each column kind may have (None fits every kind).
_VALUE_TYPES = {"text": (str,), "time": (str,), "int": (int,), "num": (int, float), "bool": (bool,)}


def _misfit(kind, value):
    """True when the value cannot be stored as the kind (bool is not taken for a number)."""
    if value is None or kind not in _VALUE_TYPES:
        return False
    if isinstance(value, bool) and kind != "bool":
        return True
    return not isinstance(value, _VALUE_TYPES[kind])


def _insert_row(app, body):
    table, values = body.get("table"), body.get("values")
    if table not in store_mod.SETTABLE:
        return _bad(f"table must be one of: {', '.join(store_mod.SETTABLE)}")
    if not isinstance(values, dict) or not values:
        return _bad("values must be a non-empty object")
    allowed = store_mod.SETTABLE[table]
    unknown = [c for c in values if c not in allowed]
    if unknown:
        return _bad(f"unknown columns of {table}: {', '.join(unknown)}")
    kinds = store_mod.SCHEMA[table]
    values = {c: clock.resolve(v) if kinds[c] == "time" else v for c, v in values.items()}
    wrong = [c for c, v in values.items() if _misfit(kinds[c], v)]
    if wrong:
        return _bad(f"values of the wrong type for {table}: {', '.join(wrong)}")
    try:
        with app.store.lock:
            app.store.insert(table, values)
    except sqlite3.IntegrityError as error:
        return _bad(f"row refused by {table}: {error}")
    return json_response(200, {"inserted": 1})


def _set_release(app, body):
    platforms = [body["platform"]] if body.get("platform") else list(app.release)
    if any(p not in app.release for p in platforms):
        return _bad(f"platform must be one of: {', '.join(app.release)}")
    for key, kind in (("version", str), ("sha256", str), ("content", str), ("rehash", bool), ("filename", str)):
        if key in body and not isinstance(body[key], kind):
            return _bad(f"{key} must be of type {kind.__name__}")
    if "filename" in body and ("/" in body["filename"] or not body["filename"]):
        return _bad("filename must be a plain file name")
    for platform in platforms:
        entry = app.release[platform]
        for key in ("version", "sha256", "filename"):
            if key in body:
                entry[key] = body[key]
        if "content" in body:
            entry["content"] = body["content"].encode("utf-8")
        if body.get("rehash"):
            entry["sha256"] = hashlib.sha256(entry["content"]).hexdigest()
    return json_response(200, {p: {k: v for k, v in app.release[p].items() if k != "content"} for p in platforms})


def _set_tunnel(app, body):
    """Whether the profiles issued from now on are a full tunnel (the server's default route
    and DNS) or only the tunnel's subnet."""
    if app.openvpn is None:
        return json_response(409, {"error": "no OpenVPN server runs (start with --openvpn)"})
    if not isinstance(body.get("full"), bool):
        return _bad("openvpn-tunnel needs {\"full\": true|false}")
    from .openvpn_server import TEST_NAME
    app.openvpn.set_full_tunnel(body["full"])
    return json_response(200, {"full": app.openvpn.full_tunnel, "resolver_name": TEST_NAME,
                               "resolver_address": app.openvpn.tunnel_server_ip})


def handle(app, request):
    action = request.route[len("/__control/"):]
    try:
        body = request.json() if request.method == "POST" else None
    except BadJson as error:
        return _bad(f"body is not JSON: {error}")
    body = body or {}
    if not isinstance(body, dict):
        return _bad("body must be a JSON object")
    if (request.method, action) == ("POST", "reset"):
        app.reset()
        return json_response(200, {"ok": True})
    if (request.method, action) == ("GET", "outbox"):
        with app.store.lock:
            mails = app.store.select("outbox", order="seq")
        return json_response(200, [{"to": m["to_email"], "kind": m["kind"], "subject": m["subject"],
                                    "link": m["link"], "token": m["token"], "redirect_to": m["redirect_to"],
                                    "sent_at": m["sent_at"]} for m in mails])
    if (request.method, action) == ("POST", "fault"):
        rule, error = _fault_spec(body)
        return _bad(error) if error else json_response(200, {"id": app.faults.add(rule)})
    if (request.method, action) == ("POST", "remove-fault"):
        fault_id = body.get("id") if isinstance(body, dict) else None
        if not isinstance(fault_id, int) or isinstance(fault_id, bool):
            return _bad("remove-fault needs {\"id\": n}")
        return json_response(200, {"removed": app.faults.remove(fault_id)})
    if (request.method, action) == ("POST", "clear-faults"):
        app.faults.clear()
        return json_response(200, {"ok": True})
    if (request.method, action) == ("GET", "calls"):
        return json_response(200, app.calls.list())
    if (request.method, action) == ("POST", "clear-calls"):
        app.calls.clear()
        return json_response(200, {"ok": True})
    if (request.method, action) == ("POST", "set"):
        return _set_rows(app, body)
    if (request.method, action) == ("POST", "insert"):
        return _insert_row(app, body)
    if (request.method, action) == ("POST", "set-release"):
        return _set_release(app, body)
    if (request.method, action) == ("POST", "openvpn-tunnel"):
        return _set_tunnel(app, body)
    return json_response(404, {"error": f"no control action {request.method} {action}"})
