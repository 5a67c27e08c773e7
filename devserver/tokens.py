"""HS256 JSON Web Tokens, the anonymous key and password hashes."""

import base64
import hashlib
import hmac
import json
import secrets
import time

DEFAULT_JWT_SECRET = "tarvolix-devserver-local-jwt-secret-0001"
# Fixed claims keep the anonymous key the same on every start, so the client can compile it in.
ANON_ISSUED_AT = 1767225600  # 2026-01-01
ANON_EXPIRES_AT = 2082758400  # 2036-01-01
ANON_REF = "tarvolixlocaldev"
PBKDF2_ITERATIONS = 210_000


class TokenError(Exception):
    """A token that cannot be trusted; `expired` tells the one case callers answer differently."""

    def __init__(self, message, expired=False):
        super().__init__(message)
        self.expired = expired


def _b64(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def _unb64(text: str) -> bytes:
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def encode(claims: dict, secret: str) -> str:
    header = _b64(b'{"alg":"HS256","typ":"JWT"}')
    payload = _b64(json.dumps(claims, separators=(",", ":")).encode("utf-8"))
    signing_input = f"{header}.{payload}".encode("ascii")
    signature = hmac.new(secret.encode("utf-8"), signing_input, hashlib.sha256).digest()
    return f"{header}.{payload}.{_b64(signature)}"


def decode(token: str, secret: str, now: float | None = None) -> dict:
    """The claims of a token signed with the secret; raises TokenError otherwise."""
    parts = token.split(".")
    if len(parts) != 3:
        raise TokenError("token is malformed")
    try:
        header = json.loads(_unb64(parts[0]))
        claims = json.loads(_unb64(parts[1]))
        signature = _unb64(parts[2])
    except (ValueError, UnicodeDecodeError):
        raise TokenError("token is malformed") from None
    if not isinstance(header, dict) or header.get("alg") != "HS256" or not isinstance(claims, dict):
        raise TokenError("token uses an unsupported algorithm")
    expected = hmac.new(secret.encode("utf-8"), f"{parts[0]}.{parts[1]}".encode("ascii"), hashlib.sha256).digest()
    if not hmac.compare_digest(expected, signature):
        raise TokenError("signature is invalid")
    exp = claims.get("exp")
    if not isinstance(exp, (int, float)) or exp <= (time.time() if now is None else now):
        raise TokenError("token is expired", expired=True)
    return claims


def anon_key(secret: str = DEFAULT_JWT_SECRET) -> str:
    claims = {"iss": "tarvolix-dev", "ref": ANON_REF, "role": "anon", "iat": ANON_ISSUED_AT, "exp": ANON_EXPIRES_AT}
    return encode(claims, secret)


def hash_password(password: str, iterations: int = PBKDF2_ITERATIONS) -> str:
    salt = secrets.token_bytes(16)
    digest = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations)
    return f"pbkdf2_sha256${iterations}${salt.hex()}${digest.hex()}"


def check_password(password: str, stored: str) -> bool:
    try:
        scheme, iterations, salt, digest = stored.split("$")
        if scheme != "pbkdf2_sha256":
            return False
        computed = hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), bytes.fromhex(salt), int(iterations))
    except (ValueError, AttributeError):
        return False
    return hmac.compare_digest(computed.hex(), digest)


def opaque_token() -> str:
    return secrets.token_urlsafe(24)


def digest(token: str) -> str:
    """What the store keeps of a bearer secret (refresh tokens, one-time links)."""
    return hashlib.sha256(token.encode("utf-8")).hexdigest()
