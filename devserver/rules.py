"""What accounts may do: entitlement, device registration, profiles, checkout and payment.

An account is in one of four tiers:
  paid          an active subscription (status "active", expiry in the future or none):
                every location, as many devices as its plan allows;
  free          free time left (the row in "entitlements"): the free locations only
                (servers that are not premium), as many devices as the free plan allows;
  free_expired  free time used up: no profile ("no_entitlement"), unless the run was
                started with --free-fallback-mbit N, then the free locations at N Mbit;
  none          neither: device registration answers "no_subscription".
"""

import datetime as dt
import secrets

from . import clock, tokens

DOWN_STATES = {"offline", "maintenance", "disabled", "down"}
FULL_STATES = {"full"}
PROFILE_LIFETIME = dt.timedelta(hours=24)
# A placeholder CA whose private key was thrown away: profiles issued without --openvpn are
# well-formed, but nothing can ever answer as their server.
PLACEHOLDER_CA = """-----BEGIN CERTIFICATE-----
MIIBpDCCAUmgAwIBAgIUAp3IcLhzkJij141ssTrwffPnToQwCgYIKoZIzj0EAwIw
JjEkMCIGA1UEAwwbVGFydm9saXggRGV2IFBsYWNlaG9sZGVyIENBMCAXDTI2MTIy
MDAxMzAyN1oYDzIxMjYxMTI2MDEzMDI3WjAmMSQwIgYDVQQDDBtUYXJ2b2xpeCBE
ZXYgUGxhY2Vob2xkZXIgQ0EwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAARvDejo
JJ5x92xNWta8rwtTAnqrXtrOxDTUko2TdeQ0lA9vFnI8/GaFjlPEz6qGXaM2YwS6
HB7txE0OmqExFlYto1MwUTAdBgNVHQ4EFgQU4O44T/54NrUDzt4Y9b6LLISd4LMw
HwYDVR0jBBgwFoAU4O44T/54NrUDzt4Y9b6LLISd4LMwDwYDVR0TAQH/BAUwAwEB
/zAKBggqhkjOPQQDAgNJADBGAiEAxkkR+FEy6SvVRL0KiPTBVPq6vbrzkrWCZ4pr
KL0RRIsCIQDQdyb/Wwp7T2BquqjwzHtwQ/cWNr9MKbYmtaKNd7S2zw==
-----END CERTIFICATE-----"""
CLOSED_PORT = 1  # tcpmux: nothing listens there on a development machine


class Refusal(Exception):
    """An error answer of a server-side function."""

    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


def _plan(store, plan_id):
    return store.one("plans", {"id": plan_id}) if plan_id is not None else None


def free_plan(store):
    """The plan that describes the free tier: the active plan with price 0, if any."""
    plans = [p for p in store.select("plans") if (p["price"] or 0) <= 0]
    plans.sort(key=lambda p: not p["is_active"])
    return plans[0] if plans else None


def active_subscription(store, user_id):
    rows = [s for s in store.select("subscriptions", {"user_id": user_id, "status": "active"})
            if s["expires_at"] is None or clock.later_than_now(s["expires_at"])]
    # The one that lasts longest wins; no expiry lasts forever.
    rows.sort(key=lambda s: s["expires_at"] or "9999", reverse=True)
    return rows[0] if rows else None


def access(store, user_id) -> dict:
    sub = active_subscription(store, user_id)
    if sub:
        plan = _plan(store, sub["plan_id"]) or {}
        return {"tier": "paid", "plan_id": sub["plan_id"], "expires_at": sub["expires_at"],
                "max_devices": plan.get("max_devices") or 1}
    free = free_plan(store) or {}
    grant = store.one("entitlements", {"user_id": user_id})
    if grant is None:
        return {"tier": "none", "plan_id": None, "expires_at": None, "max_devices": 0}
    tier = "free" if clock.later_than_now(grant["expires_at"]) else "free_expired"
    return {"tier": tier, "plan_id": free.get("id"), "expires_at": grant["expires_at"],
            "max_devices": free.get("max_devices") or 1}


# --- per-user views ---------------------------------------------------------------------

VIEW_COLUMNS = {
    "my_entitlement": {"user_id": "text", "tier": "text", "plan_id": "text", "expires_at": "time",
                       "max_devices": "int", "is_active": "bool"},
    "my_active_subscription": {"id": "text", "user_id": "text", "plan_id": "text", "plan_name": "text",
                               "plan_price": "num", "currency": "text", "max_devices": "int",
                               "status": "text", "started_at": "time", "expires_at": "time",
                               "created_at": "time"},
}


def my_entitlement(store, user_id):
    state = access(store, user_id)
    if state["tier"] == "none":
        return []
    return [{"user_id": user_id, "tier": "paid" if state["tier"] == "paid" else "free",
             "plan_id": state["plan_id"], "expires_at": state["expires_at"],
             "max_devices": state["max_devices"], "is_active": state["tier"] in ("paid", "free")}]


def my_active_subscription(store, user_id):
    sub = active_subscription(store, user_id)
    if not sub:
        return []
    plan = _plan(store, sub["plan_id"]) or {}
    return [{"id": sub["id"], "user_id": user_id, "plan_id": sub["plan_id"], "plan_name": plan.get("name"),
             "plan_price": plan.get("price"), "currency": plan.get("currency"),
             "max_devices": plan.get("max_devices"), "status": sub["status"],
             "started_at": sub["started_at"], "expires_at": sub["expires_at"], "created_at": sub["created_at"]}]


VIEWS = {"my_entitlement": my_entitlement, "my_active_subscription": my_active_subscription}


# --- database functions ---------------------------------------------------------------------

def register_device(app, user_id, params, client_ip):
    def row(status, device=None):
        return [{"status": status, "created_device_id": device}]

    store = app.store
    if user_id is None or store.one("users", {"id": user_id}) is None:
        return row("not_authenticated")
    fingerprint = params.get("p_device_id")
    name = params.get("p_device_name") or "Device"
    kind = params.get("p_device_type") or "unknown"
    if (not isinstance(fingerprint, str) or not fingerprint.strip() or len(fingerprint) > 128
            or not isinstance(name, str) or len(name) > 100 or not isinstance(kind, str) or len(kind) > 32):
        return row("invalid_request")
    fingerprint = fingerprint.strip()
    existing = store.one("devices", {"device_id": fingerprint})
    if existing and existing["user_id"] != user_id:
        return row("device_conflict")
    state = access(store, user_id)
    if state["tier"] == "none":
        return row("no_subscription")
    if existing:
        store.update("devices", {"id": existing["id"]}, {"name": name, "device_type": kind, "ip_address": client_ip})
        return row("ok", existing["id"])
    if len(store.select("devices", {"user_id": user_id})) >= state["max_devices"]:
        return row("device_limit")
    device = store.insert("devices", {"user_id": user_id, "device_id": fingerprint, "name": name,
                                      "device_type": kind, "ip_address": client_ip, "is_active": False})
    return row("ok", device["id"])


def mark_device_connected(app, user_id, params, client_ip):
    fingerprint = params.get("p_device_id")
    if user_id is None or not isinstance(fingerprint, str):
        return None
    device = app.store.one("devices", {"device_id": fingerprint.strip(), "user_id": user_id})
    if device:
        app.store.update("devices", {"id": device["id"]},
                         {"last_connected_at": clock.now_iso(), "is_active": True, "ip_address": client_ip})
    return None


RPC = {
    "register_device": (register_device, {"p_device_id"}, {"p_device_name", "p_device_type"}, "setof"),
    "mark_device_connected": (mark_device_connected, {"p_device_id"}, set(), "void"),
}


# --- server-side functions ------------------------------------------------------------------

def _signed_in_user(app, user_id):
    user = app.store.one("users", {"id": user_id}) if user_id else None
    if user is None:
        raise Refusal(401, "not_authenticated", "Please sign in to continue.")
    return user


def _object_body(body):
    if not isinstance(body, dict):
        raise Refusal(400, "invalid_request", "The request body must be a JSON object.")
    return body


def _text_field(body, name):
    value = body.get(name)
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        value = str(value)
    if not isinstance(value, str) or not value.strip():
        raise Refusal(400, "invalid_request", f"{name} is required.")
    return value.strip()


def vpn_config(app, user_id, body, client_ip):
    store = app.store
    user = _signed_in_user(app, user_id)
    body = _object_body(body)
    server_id = _text_field(body, "server_id")
    device_ref = _text_field(body, "device_id")
    if user["vpn_disabled"]:
        raise Refusal(403, "account_disabled", "This account has been disabled.")
    server = store.one("servers", {"id": server_id})
    if server is None:
        raise Refusal(404, "server_unavailable", "There is no such server.")
    if (server["protocol"] or "").lower() != "openvpn":
        raise Refusal(400, "server_unavailable", "This server does not offer OpenVPN.")
    if (server["status"] or "").lower() in DOWN_STATES:
        raise Refusal(503, "server_unavailable", f"This server is {server['status'].lower()} right now.")
    device = store.one("devices", {"id": device_ref}) or store.one("devices", {"device_id": device_ref})
    if device is None:
        raise Refusal(400, "device_not_registered", "This device is not registered yet.")
    if device["user_id"] != user["id"]:
        raise Refusal(409, "device_conflict", "This device is registered to another account.")
    state = access(store, user["id"])
    limit_mbit = None
    if state["tier"] == "none":
        raise Refusal(402, "no_subscription", "This account has no active plan.")
    if state["tier"] == "free_expired":
        if not app.settings.free_fallback_mbit:
            raise Refusal(403, "no_entitlement", "Your free time is used up.")
        limit_mbit = app.settings.free_fallback_mbit
    if state["tier"] != "paid" and server["is_premium"]:
        raise Refusal(403, "premium_node_required", "This location needs a plan. The free location still works.")
    slots = [d["id"] for d in sorted(store.select("devices", {"user_id": user["id"]}), key=lambda d: d["created_at"])]
    if device["id"] not in slots[:state["max_devices"]]:
        raise Refusal(403, "device_limit_reached", "All device slots are in use.")
    if (server["status"] or "").lower() in FULL_STATES:
        raise Refusal(503, "pool_exhausted", "No capacity is available on this server right now.")

    expires = clock.now() + PROFILE_LIFETIME
    ends = clock.parse(state["expires_at"])
    if state["tier"] in ("paid", "free") and ends is not None and ends < expires:
        expires = ends
    username = f"tvx-{secrets.token_hex(6)}"
    password = secrets.token_urlsafe(18)
    try:
        config = app.profile_for(server, username, password, expires)
    except Exception as error:  # the real server could not take the credentials
        app.log(f"vpn-config: could not prepare a profile — {error}")
        raise Refusal(500, "config_unavailable", "The profile could not be prepared.") from None
    if limit_mbit:
        config += f"shaper {limit_mbit * 125000}\n"
    # The password is random and long, so a plain digest is as strong as a stretched one.
    store.insert("vpn_credentials", {"username": username, "password_hash": tokens.digest(password),
                                     "user_id": user["id"], "device_row_id": device["id"], "server_id": server["id"],
                                     "expires_at": clock.iso(expires)})
    store.update("devices", {"id": device["id"]}, {"ip_address": client_ip})
    expires_at = clock.iso(expires)
    return {
        "server": {k: server[k] for k in ("id", "name", "country", "country_code", "city", "hostname", "port", "protocol")},
        "protocol": "openvpn",
        "openvpn": {"config": config, "username": username, "password": password, "expires_at": expires_at},
        "expires_at": expires_at,
        "cert_required": False,
        "bandwidth_limit_mbit": limit_mbit,
    }


def placeholder_profile(server):
    return ("client\n"
            "dev tun\n"
            "proto tcp-client\n"
            f"remote 127.0.0.1 {CLOSED_PORT}\n"
            "connect-retry-max 1\n"
            "nobind\n"
            "remote-cert-tls server\n"
            "auth-user-pass\n"
            "auth-nocache\n"
            "verb 3\n"
            f"# {server['name']} ({server['id']}): development profile without a server behind it\n"
            f"<ca>\n{PLACEHOLDER_CA}\n</ca>\n")


def create_checkout(app, user_id, body, client_ip):
    user = _signed_in_user(app, user_id)
    body = _object_body(body)
    plan_id = _text_field(body, "plan_id")
    plan = _plan(app.store, plan_id)
    if plan is None:
        raise Refusal(400, "invalid_plan", f"There is no plan {plan_id!r}.")
    if not plan["is_active"]:
        raise Refusal(400, "plan_inactive", f"The plan {plan['name']!r} is no longer on sale.")
    if (plan["price"] or 0) <= 0:
        raise Refusal(400, "plan_free", "The free plan needs no checkout.")
    method = body.get("payment_method") if isinstance(body.get("payment_method"), str) else "alipay"
    out_trade_no = "TV" + clock.now().strftime("%Y%m%d%H%M%S") + f"{secrets.randbelow(10**6):06d}"
    order = app.store.insert("orders", {
        "user_id": user["id"], "out_trade_no": out_trade_no, "plan_id": plan["id"], "plan_name": plan["name"],
        "amount": plan["price"], "currency": plan["currency"] or "CNY", "payment_method": method,
        "status": "pending", "updated_at": clock.now_iso()})
    return {"url": f"{app.site_url}/pay/{out_trade_no}", "out_trade_no": out_trade_no, "order_id": order["id"],
            "amount": plan["price"], "currency": plan["currency"] or "CNY"}


FUNCTIONS = {"vpn-config": vpn_config, "create-checkout": create_checkout}


# --- payment ----------------------------------------------------------------------------------

PAY_ACTIONS = {"pay": "paid", "fail": "failed", "cancel": "cancelled"}


def settle_order(app, out_trade_no, action):
    """Moves a pending order to its final state; paying extends the buyer's subscription.
    Returns (order, error text or None)."""
    store = app.store
    order = store.one("orders", {"out_trade_no": out_trade_no})
    if order is None:
        return None, "There is no such order."
    if order["status"] != "pending":
        return order, f"This order is already {order['status']}."
    status = PAY_ACTIONS[action]
    now = clock.now_iso()
    store.update("orders", {"id": order["id"]},
                 {"status": status, "updated_at": now, "paid_at": now if status == "paid" else None})
    if status == "paid":
        _extend_subscription(store, order)
    return store.one("orders", {"id": order["id"]}), None


def _extend_subscription(store, order):
    plan = _plan(store, order["plan_id"]) or {"duration_days": 30, "bandwidth_gb": None}
    days = dt.timedelta(days=plan["duration_days"] or 30)
    now = clock.now()
    sub = active_subscription(store, order["user_id"])
    if sub and sub["expires_at"] is not None:
        # Remaining time carries over; the plan bought last is the plan from now on.
        expires = clock.iso(clock.parse(sub["expires_at"]) + days)
        store.update("subscriptions", {"id": sub["id"]},
                     {"plan_id": order["plan_id"], "expires_at": expires, "updated_at": clock.iso(now)})
    elif sub:
        expires = None
        store.update("subscriptions", {"id": sub["id"]}, {"plan_id": order["plan_id"], "updated_at": clock.iso(now)})
    else:
        expires = clock.iso(now + days)
        store.insert("subscriptions", {"user_id": order["user_id"], "plan_id": order["plan_id"], "status": "active",
                                       "started_at": clock.iso(now), "expires_at": expires,
                                       "updated_at": clock.iso(now)})
    limit = plan["bandwidth_gb"] * 1024 ** 3 if plan.get("bandwidth_gb") else None
    proxy = store.one("proxy_subscriptions", {"user_id": order["user_id"]})
    if proxy:
        store.update("proxy_subscriptions", {"id": proxy["id"]},
                     {"enabled": True, "expires_at": expires, "bytes_limit": limit, "updated_at": clock.iso(now)})
    else:
        store.insert("proxy_subscriptions", {"user_id": order["user_id"], "token": secrets.token_hex(16),
                                             "enabled": True, "expires_at": expires, "bytes_used": 0,
                                             "bytes_limit": limit, "updated_at": clock.iso(now)})


def proxy_subscription_text(app, token):
    """The content behind a proxy subscription link, or None when the link is not usable."""
    row = app.store.one("proxy_subscriptions", {"token": token})
    if row is None or not row["enabled"] or (row["expires_at"] and not clock.later_than_now(row["expires_at"])):
        return None
    servers = [s for s in app.store.select("servers")
               if (s["status"] or "").lower() not in DOWN_STATES and (s["protocol"] or "").lower() == "openvpn"]
    lines = [f"# Tarvolix proxy subscription — {len(servers)} locations"]
    lines += [f"{s['id']} {s['hostname']}:{s['port']} {s['country']}" for s in servers]
    return "\n".join(lines) + "\n"
