"""The authentication service under /auth/v1/: sessions, sign-up, mails, user updates.

Errors use the service's usual body {"code": status, "error_code": ..., "msg": ...}.
Refresh tokens and one-time link tokens are random and kept only as SHA-256 digests.
"""

import base64
import datetime as dt
import hashlib
import hmac
import re
import time
import uuid
from urllib.parse import quote, urlencode, urlsplit

from . import clock, rules, tokens
from .web import BadJson, Response, json_response, redirect

EMAIL_RE = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")
MIN_PASSWORD = 6
LINK_LIFETIME = dt.timedelta(hours=1)
REFRESH_REUSE_SECONDS = 10  # two refreshes racing with the same token both succeed
LOOPBACK_HOSTS = {"127.0.0.1", "localhost", "::1"}


class AuthError(Exception):
    def __init__(self, status, code, msg, **extra):
        super().__init__(msg)
        self.status, self.code, self.msg, self.extra = status, code, msg, extra

    def response(self):
        return json_response(self.status, {"code": self.status, "error_code": self.code, "msg": self.msg, **self.extra})


def _body(request):
    try:
        body = request.json()
    except BadJson:
        raise AuthError(400, "bad_json", "Could not parse request body as JSON") from None
    if body is None:
        return {}
    if not isinstance(body, dict):
        raise AuthError(400, "bad_json", "Could not parse request body as JSON")
    return body


def _email(value):
    if not isinstance(value, str) or not value.strip():
        raise AuthError(400, "validation_failed", "missing email or phone")
    email = value.strip().lower()
    if not EMAIL_RE.match(email):
        raise AuthError(400, "validation_failed", "Unable to validate email address: invalid format")
    return email


def _new_password(value):
    if not isinstance(value, str) or len(value) < MIN_PASSWORD:
        raise AuthError(422, "weak_password", f"Password should be at least {MIN_PASSWORD} characters.",
                        weak_password={"reasons": ["length"]})
    return value


# --- user and session shapes -------------------------------------------------------------

def user_json(user):
    confirmed = user["email_confirmed_at"]
    identity = {"identity_id": str(uuid.uuid5(uuid.NAMESPACE_URL, "identity:" + user["id"])), "id": user["id"],
                "user_id": user["id"], "provider": "email", "email": user["email"],
                "identity_data": {"email": user["email"], "email_verified": bool(confirmed),
                                  "phone_verified": False, "sub": user["id"]},
                "last_sign_in_at": user["last_sign_in_at"] or user["created_at"],
                "created_at": user["created_at"], "updated_at": user["updated_at"]}
    out = {"id": user["id"], "aud": "authenticated", "role": "authenticated", "email": user["email"],
           "email_confirmed_at": confirmed, "phone": "", "confirmed_at": confirmed,
           "confirmation_sent_at": user["confirmation_sent_at"], "recovery_sent_at": user["recovery_sent_at"],
           "new_email": user["new_email"], "email_change_sent_at": user["email_change_sent_at"],
           "last_sign_in_at": user["last_sign_in_at"],
           "app_metadata": {"provider": "email", "providers": ["email"]},
           "user_metadata": user["user_metadata"] or {}, "identities": [identity],
           "created_at": user["created_at"], "updated_at": user["updated_at"], "is_anonymous": False}
    return {k: v for k, v in out.items() if v is not None}


def _access_token(app, user, session_id, issued):
    exp = issued + app.settings.token_lifetime
    claims = {"iss": f"{app.site_url}/auth/v1", "sub": user["id"], "aud": "authenticated", "exp": exp,
              "iat": issued, "email": user["email"], "phone": "",
              "app_metadata": {"provider": "email", "providers": ["email"]},
              "user_metadata": user["user_metadata"] or {}, "role": "authenticated", "aal": "aal1",
              "amr": [{"method": "password", "timestamp": issued}], "session_id": session_id,
              "is_anonymous": False}
    return tokens.encode(claims, app.settings.jwt_secret), exp


def _mint_refresh(app, user_id, session_id):
    refresh = tokens.opaque_token()
    app.store.insert("refresh_tokens", {"token_hash": tokens.digest(refresh), "session_id": session_id,
                                        "user_id": user_id, "revoked": False})
    return refresh


def _session_json(app, user, session_id, refresh):
    issued = int(time.time())
    access, exp = _access_token(app, user, session_id, issued)
    return {"access_token": access, "token_type": "bearer", "expires_in": app.settings.token_lifetime,
            "expires_at": exp, "refresh_token": refresh, "user": user_json(user)}


def new_session(app, user):
    now = clock.now_iso()
    app.store.update("users", {"id": user["id"]}, {"last_sign_in_at": now})
    user = app.store.one("users", {"id": user["id"]})
    session = app.store.insert("sessions", {"user_id": user["id"]})
    return _session_json(app, user, session["id"], _mint_refresh(app, user["id"], session["id"]))


def bearer_claims(app, request):
    """Claims of the Authorization bearer token, or None without one."""
    header = request.header("Authorization")
    if not header.lower().startswith("bearer "):
        return None
    return tokens.decode(header[7:].strip(), app.settings.jwt_secret)


def _signed_in(app, request):
    """(user, claims) of the caller's session, or the service's error."""
    try:
        claims = bearer_claims(app, request)
    except tokens.TokenError as error:
        reason = "token is expired" if error.expired else str(error)
        raise AuthError(403, "bad_jwt", f"invalid JWT: unable to parse or verify signature, {reason}") from None
    if claims is None:
        raise AuthError(401, "no_authorization", "This endpoint requires a Bearer token")
    if claims.get("role") != "authenticated" or not claims.get("sub"):
        raise AuthError(403, "bad_jwt", "invalid claim: missing sub claim")
    if app.store.one("sessions", {"id": claims.get("session_id")}) is None:
        raise AuthError(403, "session_not_found", "Session from session_id claim in JWT does not exist")
    user = app.store.one("users", {"id": claims["sub"]})
    if user is None:
        raise AuthError(403, "user_not_found", "User from sub claim in JWT does not exist")
    return user, claims


# --- mails and links ----------------------------------------------------------------------

def safe_redirect(app, wanted):
    """Links may only lead back to this machine; anything else falls back to the site's /auth page."""
    if isinstance(wanted, str) and wanted:
        parts = urlsplit(wanted)
        if parts.scheme in ("http", "https") and parts.hostname in LOOPBACK_HOSTS | {app.settings.public_host}:
            return wanted
    return f"{app.site_url}/auth"


SUBJECTS = {"signup": "Confirm your sign-up", "recovery": "Reset your password",
            "email_change": "Confirm your new e-mail address"}


def _send_link(app, user, kind, to, redirect_to, challenge=None, method=None):
    # A new link replaces any earlier one of the same kind.
    app.store.update("one_time_tokens", {"user_id": user["id"], "kind": kind, "used": False}, {"used": True})
    token = tokens.opaque_token()
    app.store.insert("one_time_tokens", {"token_hash": tokens.digest(token), "user_id": user["id"], "kind": kind,
                                         "email": to, "redirect_to": redirect_to, "code_challenge": challenge,
                                         "code_challenge_method": method, "used": False})
    link = (f"{app.site_url}/auth/v1/verify?"
            + urlencode({"token": token, "type": kind, "redirect_to": redirect_to}, quote_via=quote))
    app.mail(to, kind, SUBJECTS[kind], link, token, redirect_to)


def _challenge(body):
    challenge = body.get("code_challenge")
    if isinstance(challenge, str) and challenge:
        method = str(body.get("code_challenge_method") or "plain").lower()
        return challenge, "s256" if method == "s256" else "plain"
    return None, None


# --- endpoints --------------------------------------------------------------------------------

def handle(app, request):
    route = request.route[len("/auth/v1"):]
    try:
        endpoint = ENDPOINTS.get((request.method, route))
        if endpoint is None:
            raise AuthError(404, "not_found", "Not found")
        return endpoint(app, request)
    except AuthError as error:
        return error.response()


def token(app, request):
    grant = request.param("grant_type")
    body = _body(request)
    if grant == "password":
        return _password_grant(app, body)
    if grant == "refresh_token":
        return _refresh_grant(app, body)
    if grant == "pkce":
        return _pkce_grant(app, body)
    raise AuthError(400, "unsupported_grant_type", f"unsupported_grant_type: {grant}")


def _password_grant(app, body):
    email, password = body.get("email"), body.get("password")
    if not isinstance(email, str) or not email.strip() or not isinstance(password, str):
        raise AuthError(400, "validation_failed", "missing email or phone")
    user = app.store.one("users", {"email": email.strip().lower()})
    if user is None or not tokens.check_password(password, user["password_hash"]):
        raise AuthError(400, "invalid_credentials", "Invalid login credentials")
    if not user["email_confirmed_at"]:
        raise AuthError(400, "email_not_confirmed", "Email not confirmed")
    return json_response(200, new_session(app, user))


def _refresh_grant(app, body):
    given = body.get("refresh_token")
    row = app.store.one("refresh_tokens", {"token_hash": tokens.digest(given)}) if isinstance(given, str) else None
    session = app.store.one("sessions", {"id": row["session_id"]}) if row else None
    user = app.store.one("users", {"id": row["user_id"]}) if row else None
    if row is None or session is None or user is None:
        raise AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found")
    if row["revoked"]:
        if time.time() - (row["revoked_at"] or 0) > REFRESH_REUSE_SECONDS:
            # A token used again long after it was rotated has leaked: end the whole session.
            app.store.delete("refresh_tokens", {"session_id": session["id"]})
            app.store.delete("sessions", {"id": session["id"]})
            raise AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used")
    else:
        app.store.update("refresh_tokens", {"token_hash": row["token_hash"]}, {"revoked": True, "revoked_at": time.time()})
    return json_response(200, _session_json(app, user, session["id"], _mint_refresh(app, user["id"], session["id"])))


def _pkce_grant(app, body):
    code, verifier = body.get("auth_code"), body.get("code_verifier")
    row = app.store.one("one_time_tokens", {"token_hash": tokens.digest(code), "kind": "pkce", "used": False}) \
        if isinstance(code, str) and isinstance(verifier, str) else None
    if row is None or _expired(row):
        raise AuthError(404, "flow_state_not_found", "invalid flow state, no valid flow state found")
    if row["code_challenge_method"] == "s256":
        computed = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    else:
        computed = verifier
    if not hmac.compare_digest(computed, row["code_challenge"] or ""):
        raise AuthError(403, "bad_code_verifier", "code challenge does not match previously saved code verifier")
    app.store.update("one_time_tokens", {"token_hash": row["token_hash"]}, {"used": True})
    return json_response(200, new_session(app, app.store.one("users", {"id": row["user_id"]})))


def signup(app, request):
    body = _body(request)
    email = _email(body.get("email"))
    password = _new_password(body.get("password"))
    data = body.get("data") or {}
    if not isinstance(data, dict):
        raise AuthError(400, "validation_failed", "data must be an object")
    redirect_to = safe_redirect(app, request.param("redirect_to") or body.get("redirect_to"))
    challenge, method = _challenge(body)
    existing = app.store.one("users", {"email": email})
    now = clock.now_iso()
    if existing and not app.settings.confirm_email:
        raise AuthError(422, "user_already_exists", "User already registered")
    if existing:
        if not existing["email_confirmed_at"]:
            app.store.update("users", {"id": existing["id"]}, {"confirmation_sent_at": now})
            _send_link(app, existing, "signup", email, redirect_to, challenge, method)
            return json_response(200, user_json(app.store.one("users", {"id": existing["id"]})))
        # Same answer as for a new address, so sign-up cannot be used to find out who has an account.
        fake = {"id": str(uuid.uuid4()), "aud": "authenticated", "role": "authenticated", "email": email,
                "phone": "", "confirmation_sent_at": now, "app_metadata": {"provider": "email", "providers": ["email"]},
                "user_metadata": {}, "identities": [], "created_at": now, "updated_at": now, "is_anonymous": False}
        return json_response(200, fake)
    user = app.store.insert("users", {
        "email": email, "password_hash": tokens.hash_password(password), "user_metadata": data,
        "email_confirmed_at": None if app.settings.confirm_email else now,
        "confirmation_sent_at": now if app.settings.confirm_email else None,
        "vpn_disabled": False, "updated_at": now})
    free = rules.free_plan(app.store)
    days = (free or {}).get("duration_days") or 3
    app.store.insert("entitlements", {"user_id": user["id"], "kind": "free_time",
                                      "expires_at": clock.iso(clock.now() + dt.timedelta(days=days))})
    user = app.store.one("users", {"id": user["id"]})
    if app.settings.confirm_email:
        _send_link(app, user, "signup", email, redirect_to, challenge, method)
        return json_response(200, user_json(user))
    return json_response(200, new_session(app, user))


def resend(app, request):
    body = _body(request)
    kind = body.get("type")
    if kind not in ("signup", "email_change"):
        raise AuthError(400, "validation_failed", "Missing one of these types: signup, email_change, sms, phone_change")
    email = _email(body.get("email"))
    redirect_to = safe_redirect(app, request.param("redirect_to") or body.get("redirect_to"))
    challenge, method = _challenge(body)
    if kind == "signup":
        user = app.store.one("users", {"email": email})
        if user and not user["email_confirmed_at"]:
            app.store.update("users", {"id": user["id"]}, {"confirmation_sent_at": clock.now_iso()})
            _send_link(app, user, "signup", email, redirect_to, challenge, method)
    else:
        user = app.store.one("users", {"new_email": email})
        if user:
            _send_link(app, user, "email_change", email, redirect_to, challenge, method)
    return json_response(200, {})


def recover(app, request):
    body = _body(request)
    if not body.get("email"):
        raise AuthError(422, "validation_failed", "Password recovery requires an email")
    email = _email(body.get("email"))
    redirect_to = safe_redirect(app, request.param("redirect_to") or body.get("redirect_to"))
    challenge, method = _challenge(body)
    user = app.store.one("users", {"email": email})
    if user:  # unknown addresses get the same answer
        app.store.update("users", {"id": user["id"]}, {"recovery_sent_at": clock.now_iso()})
        _send_link(app, user, "recovery", email, redirect_to, challenge, method)
    return json_response(200, {})


def _expired(row):
    created = clock.parse(row["created_at"])
    return created is None or clock.now() - created > LINK_LIFETIME


def _redeem(app, token_text, kind):
    kinds = {"signup": "signup", "email": "signup", "recovery": "recovery", "email_change": "email_change"}
    row = app.store.one("one_time_tokens", {"token_hash": tokens.digest(token_text), "used": False}) \
        if isinstance(token_text, str) and token_text else None
    if row is None or row["kind"] != kinds.get(kind) or _expired(row):
        return None, None
    app.store.update("one_time_tokens", {"token_hash": row["token_hash"]}, {"used": True})
    user = app.store.one("users", {"id": row["user_id"]})
    if user is None:
        return None, None
    now = clock.now_iso()
    if row["kind"] == "email_change":
        if user["new_email"] != row["email"] or app.store.one("users", {"email": row["email"]}):
            return None, None
        app.store.update("users", {"id": user["id"]}, {"email": row["email"], "new_email": None,
                                                        "email_change_sent_at": None, "updated_at": now})
    elif not user["email_confirmed_at"]:
        app.store.update("users", {"id": user["id"]}, {"email_confirmed_at": now, "updated_at": now})
    return app.store.one("users", {"id": user["id"]}), row


def verify_link(app, request):
    user, row = _redeem(app, request.param("token"), request.param("type"))
    target = safe_redirect(app, row["redirect_to"] if row else request.param("redirect_to"))
    if user is None:
        failure = urlencode({"error": "access_denied", "error_code": "otp_expired",
                             "error_description": "Email link is invalid or has expired"})
        return redirect(f"{target}#{failure}")
    if row["code_challenge"]:
        code = tokens.opaque_token()
        app.store.insert("one_time_tokens", {"token_hash": tokens.digest(code), "user_id": user["id"], "kind": "pkce",
                                             "code_challenge": row["code_challenge"],
                                             "code_challenge_method": row["code_challenge_method"], "used": False})
        return redirect(f"{target}{'&' if '?' in target else '?'}code={code}")
    session = new_session(app, user)
    fragment = urlencode({"access_token": session["access_token"], "expires_at": session["expires_at"],
                          "expires_in": session["expires_in"], "refresh_token": session["refresh_token"],
                          "token_type": "bearer", "type": row["kind"]})
    return redirect(f"{target}#{fragment}")


def verify_post(app, request):
    body = _body(request)
    user, _ = _redeem(app, body.get("token_hash") or body.get("token"), body.get("type"))
    if user is None:
        raise AuthError(403, "otp_expired", "Token has expired or is invalid")
    return json_response(200, new_session(app, user))


def get_user(app, request):
    user, _ = _signed_in(app, request)
    return json_response(200, user_json(user))


def update_user(app, request):
    user, _ = _signed_in(app, request)
    body = _body(request)
    changes = {}
    if "password" in body:
        password = _new_password(body.get("password"))
        if tokens.check_password(password, user["password_hash"]):
            raise AuthError(422, "same_password", "New password should be different from the old password.")
        changes["password_hash"] = tokens.hash_password(password)
    new_email = None
    if "email" in body:
        new_email = _email(body.get("email"))
        if new_email == user["email"]:
            new_email = None
        elif app.store.one("users", {"email": new_email}):
            raise AuthError(422, "email_exists", "A user with this email address has already been registered")
        else:
            changes.update(new_email=new_email, email_change_sent_at=clock.now_iso())
    if "data" in body:
        if not isinstance(body["data"], dict):
            raise AuthError(400, "validation_failed", "data must be an object")
        changes["user_metadata"] = {**(user["user_metadata"] or {}), **body["data"]}
    if changes:
        changes["updated_at"] = clock.now_iso()
        app.store.update("users", {"id": user["id"]}, changes)
        user = app.store.one("users", {"id": user["id"]})
    if new_email:
        challenge, method = _challenge(body)
        redirect_to = safe_redirect(app, request.param("redirect_to") or body.get("redirect_to"))
        _send_link(app, user, "email_change", new_email, redirect_to, challenge, method)
    return json_response(200, user_json(user))


def logout(app, request):
    user, claims = _signed_in(app, request)
    scope = request.param("scope", "global")
    if scope not in ("global", "local", "others"):
        raise AuthError(400, "validation_failed", "Unsupported logout scope")
    sessions = [s["id"] for s in app.store.select("sessions", {"user_id": user["id"]})]
    if scope == "local":
        sessions = [claims["session_id"]]
    elif scope == "others":
        sessions = [s for s in sessions if s != claims["session_id"]]
    for session_id in sessions:
        app.store.delete("refresh_tokens", {"session_id": session_id})
        app.store.delete("sessions", {"id": session_id})
    return Response(204)


def settings(app, request):
    return json_response(200, {"external": {"email": True, "phone": False}, "disable_signup": False,
                               "mailer_autoconfirm": not app.settings.confirm_email, "phone_autoconfirm": False,
                               "sms_provider": "", "saml_enabled": False})


def health(app, request):
    return json_response(200, {"version": "devserver", "name": "auth", "description": "local authentication"})


ENDPOINTS = {
    ("POST", "/token"): token,
    ("POST", "/signup"): signup,
    ("POST", "/resend"): resend,
    ("POST", "/recover"): recover,
    ("GET", "/verify"): verify_link,
    ("POST", "/verify"): verify_post,
    ("GET", "/user"): get_user,
    ("PUT", "/user"): update_user,
    ("POST", "/logout"): logout,
    ("GET", "/settings"): settings,
    ("GET", "/health"): health,
}
# Paths that a browser opens from a mail: no apikey header there.
OPEN_PATHS = {"/auth/v1/verify"}
