"""The SQLite store: schema, seed loading and typed row access.

Every statement is parameterised; table and column names only ever come from SCHEMA.
One connection serves all request threads, guarded by `lock` (an in-memory database
lives in one connection anyway).
"""

import json
import sqlite3
import threading
import uuid

from . import clock, tokens

# Column types: text, int, num, bool, json, time (ISO-8601 text).
SCHEMA = {
    "users": {
        "id": "text", "email": "text", "password_hash": "text", "email_confirmed_at": "time",
        "confirmation_sent_at": "time", "recovery_sent_at": "time", "new_email": "text",
        "email_change_sent_at": "time", "last_sign_in_at": "time", "user_metadata": "json",
        "vpn_disabled": "bool", "created_at": "time", "updated_at": "time",
    },
    # Free time granted to an account (one row per user at most).
    "entitlements": {"user_id": "text", "kind": "text", "expires_at": "time", "created_at": "time"},
    "plans": {
        "id": "text", "name": "text", "description": "text", "price": "num", "currency": "text",
        "duration_days": "int", "max_devices": "int", "bandwidth_gb": "int", "is_active": "bool",
        "created_at": "time",
    },
    "servers": {
        "id": "text", "name": "text", "country": "text", "country_code": "text", "city": "text",
        "hostname": "text", "port": "int", "protocol": "text", "status": "text", "is_premium": "bool",
        "load": "int", "created_at": "time",
    },
    "subscriptions": {
        "id": "text", "user_id": "text", "plan_id": "text", "status": "text", "started_at": "time",
        "expires_at": "time", "created_at": "time", "updated_at": "time",
    },
    "orders": {
        "id": "text", "user_id": "text", "out_trade_no": "text", "plan_id": "text", "plan_name": "text",
        "amount": "num", "currency": "text", "payment_method": "text", "status": "text",
        "created_at": "time", "paid_at": "time", "updated_at": "time",
    },
    "proxy_subscriptions": {
        "id": "text", "user_id": "text", "token": "text", "enabled": "bool", "expires_at": "time",
        "bytes_used": "int", "bytes_limit": "int", "created_at": "time", "updated_at": "time",
    },
    "devices": {
        "id": "text", "user_id": "text", "device_id": "text", "name": "text", "device_type": "text",
        "ip_address": "text", "is_active": "bool", "last_connected_at": "time", "created_at": "time",
    },
    "sessions": {"id": "text", "user_id": "text", "created_at": "time"},
    "refresh_tokens": {
        "token_hash": "text", "session_id": "text", "user_id": "text", "revoked": "bool",
        "revoked_at": "num", "created_at": "time",
    },
    # One-time secrets behind e-mail links and PKCE codes; only their digests are kept.
    "one_time_tokens": {
        "token_hash": "text", "user_id": "text", "kind": "text", "email": "text", "redirect_to": "text",
        "code_challenge": "text", "code_challenge_method": "text", "used": "bool", "created_at": "time",
    },
    "vpn_credentials": {
        "username": "text", "password_hash": "text", "user_id": "text", "device_row_id": "text",
        "server_id": "text", "expires_at": "time", "created_at": "time",
    },
    "outbox": {
        "seq": "int", "to_email": "text", "kind": "text", "subject": "text", "link": "text",
        "token": "text", "redirect_to": "text", "sent_at": "time",
    },
}
PRIMARY_KEYS = {"users": "id", "entitlements": "user_id", "refresh_tokens": "token_hash",
                "one_time_tokens": "token_hash", "vpn_credentials": "username", "outbox": "seq"}
UNIQUE = {"users": ["email"], "devices": ["device_id"], "orders": ["out_trade_no"],
          "proxy_subscriptions": ["user_id"]}
SEED_TABLES = ["users", "entitlements", "plans", "servers", "subscriptions", "orders",
               "proxy_subscriptions", "devices"]
# What the test control endpoint may change.
SETTABLE = {table: [c for c in SCHEMA[table] if c != "password_hash"] for table in SEED_TABLES}


class SeedError(Exception):
    pass


def new_id() -> str:
    return str(uuid.uuid4())


def to_db(kind: str, value):
    if value is None:
        return None
    if kind == "bool":
        return 1 if value else 0
    if kind == "json":
        return json.dumps(value)
    return value


def from_db(kind: str, value):
    if value is None:
        return None
    if kind == "bool":
        return bool(value)
    if kind == "json":
        return json.loads(value)
    if kind == "num" and isinstance(value, float) and value.is_integer():
        return int(value)
    return value


class Store:
    def __init__(self, path: str = ":memory:"):
        self.lock = threading.RLock()
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self.db.execute("PRAGMA foreign_keys = OFF")
        self._create()

    def close(self):
        with self.lock:
            self.db.close()

    def _create(self):
        for table, columns in SCHEMA.items():
            defs = []
            for name, kind in columns.items():
                affinity = {"int": "INTEGER", "num": "REAL", "bool": "INTEGER"}.get(kind, "TEXT")
                if name == PRIMARY_KEYS.get(table, "id"):
                    affinity += " PRIMARY KEY"
                    if table == "outbox":
                        affinity += " AUTOINCREMENT"
                if name in UNIQUE.get(table, []):
                    affinity += " UNIQUE"
                defs.append(f'"{name}" {affinity}')
            self.db.execute(f'CREATE TABLE IF NOT EXISTS "{table}" ({", ".join(defs)})')

    def is_empty(self) -> bool:
        return self.db.execute('SELECT COUNT(*) FROM "users"').fetchone()[0] == 0

    # --- rows ---------------------------------------------------------------------------

    def _row(self, table, names, values):
        kinds = SCHEMA[table]
        return {n: from_db(kinds[n], v) for n, v in zip(names, values)}

    def select(self, table: str, where: dict | None = None, order: str | None = None) -> list[dict]:
        """Rows whose columns equal `where` (None matches NULL), in insertion order unless `order`."""
        columns = list(SCHEMA[table])
        sql = f'SELECT {", ".join(chr(34) + c + chr(34) for c in columns)} FROM "{table}"'
        clause, params = self._where(table, where or {})
        sql += clause
        sql += f' ORDER BY "{order}"' if order else " ORDER BY rowid"
        with self.lock:
            return [self._row(table, columns, r) for r in self.db.execute(sql, params).fetchall()]

    def one(self, table: str, where: dict) -> dict | None:
        rows = self.select(table, where)
        return rows[0] if rows else None

    def _where(self, table, where):
        parts, params = [], []
        kinds = SCHEMA[table]
        for name, value in where.items():
            if name not in kinds:
                raise KeyError(name)
            if value is None:
                parts.append(f'"{name}" IS NULL')
            else:
                parts.append(f'"{name}" = ?')
                params.append(to_db(kinds[name], value))
        return (" WHERE " + " AND ".join(parts) if parts else ""), params

    def insert(self, table: str, values: dict) -> dict:
        kinds = SCHEMA[table]
        row = dict(values)
        if "id" in kinds and row.get("id") is None and PRIMARY_KEYS.get(table, "id") == "id":
            row["id"] = new_id()
        if "created_at" in kinds and row.get("created_at") is None:
            row["created_at"] = clock.now_iso()
        for name in row:
            if name not in kinds:
                raise KeyError(name)
        names = list(row)
        sql = (f'INSERT INTO "{table}" ({", ".join(chr(34) + n + chr(34) for n in names)}) '
               f'VALUES ({", ".join("?" for _ in names)})')
        with self.lock:
            cursor = self.db.execute(sql, [to_db(kinds[n], row[n]) for n in names])
            if table == "outbox":
                row["seq"] = cursor.lastrowid
        return row

    def update(self, table: str, where: dict, values: dict) -> int:
        kinds = SCHEMA[table]
        for name in values:
            if name not in kinds:
                raise KeyError(name)
        if not values:
            return 0
        assignments = ", ".join(f'"{n}" = ?' for n in values)
        clause, params = self._where(table, where)
        with self.lock:
            cursor = self.db.execute(f'UPDATE "{table}" SET {assignments}{clause}',
                                     [to_db(kinds[n], v) for n, v in values.items()] + params)
            return cursor.rowcount

    def delete(self, table: str, where: dict) -> int:
        clause, params = self._where(table, where)
        with self.lock:
            return self.db.execute(f'DELETE FROM "{table}"{clause}', params).rowcount

    # --- seed ---------------------------------------------------------------------------

    def load_seed(self, seed: dict):
        """Replace every table's rows with the seed's; relative times resolve against one instant."""
        base = clock.now()
        with self.lock:
            self.db.execute("BEGIN")
            try:
                for table in SCHEMA:
                    self.db.execute(f'DELETE FROM "{table}"')
                if "outbox" in SCHEMA:
                    self.db.execute("DELETE FROM sqlite_sequence WHERE name = 'outbox'")
                for table in SEED_TABLES:
                    for raw in seed.get(table, []):
                        self.insert(table, self._seed_row(table, raw, base))
                self.db.execute("COMMIT")
            except Exception:
                self.db.execute("ROLLBACK")
                raise

    def _seed_row(self, table, raw, base):
        if not isinstance(raw, dict):
            raise SeedError(f"{table}: every row must be an object")
        row = {}
        for name, value in raw.items():
            if table == "users" and name == "password":
                row["password_hash"] = tokens.hash_password(value)
                continue
            if name not in SCHEMA[table]:
                raise SeedError(f"{table}: unknown column {name!r}")
            row[name] = clock.resolve(value, base) if SCHEMA[table][name] == "time" else value
        if table == "users":
            row.setdefault("user_metadata", {})
            row.setdefault("updated_at", row.get("created_at") or clock.iso(base))
            if not row.get("password_hash"):
                raise SeedError(f"users: {row.get('email')!r} needs a password or password_hash")
        return row


def read_seed(path: str) -> dict:
    try:
        with open(path, encoding="utf-8") as f:
            seed = json.load(f)
    except OSError as e:
        raise SeedError(f"cannot read the seed {path}: {e.strerror}") from None
    except json.JSONDecodeError as e:
        raise SeedError(f"the seed {path} is not valid JSON: {e}") from None
    if not isinstance(seed, dict):
        raise SeedError(f"the seed {path} must be a JSON object")
    unknown = set(seed) - set(SEED_TABLES) - {"comment"}
    if unknown:
        raise SeedError(f"the seed {path} has unknown tables: {', '.join(sorted(unknown))}")
    return seed
