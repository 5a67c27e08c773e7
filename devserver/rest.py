"""The REST subset of the backend: tables and views under /rest/v1/, and /rest/v1/rpc/<name>.

Rows are fetched with the caller's row access applied first, then filtered, ordered and
paged here; no text from the request ever reaches SQL.
"""

import csv
import fnmatch
import json
import re

from . import clock, rules, store as store_mod
from .web import BadJson, Response, json_response

OBJECT_TYPE = "application/vnd.pgrst.object+json"
# Who reads what: "public" everyone, "authenticated" any signed-in user, "own" rows whose
# user_id is the caller's. Only "devices" may be deleted from, and only one's own rows.
TABLES = {
    "plans": "public",
    "servers": "authenticated",
    "subscriptions": "own",
    "orders": "own",
    "proxy_subscriptions": "own",
    "devices": "own",
}
DELETABLE = {"devices"}
# Many-to-one embeds: (table, embedded table) -> (local column, embedded column).
RELATIONS = {
    ("subscriptions", "plans"): ("plan_id", "id"),
    ("orders", "plans"): ("plan_id", "id"),
    ("my_active_subscription", "plans"): ("plan_id", "id"),
    ("my_entitlement", "plans"): ("plan_id", "id"),
}
RESERVED = {"select", "order", "limit", "offset", "columns", "on_conflict"}
_BOOL = {"true": True, "t": True, "yes": True, "on": True, "1": True,
         "false": False, "f": False, "no": False, "off": False, "0": False}
_OPS = {"eq", "neq", "gt", "gte", "lt", "lte", "is", "in", "like", "ilike"}


class RestError(Exception):
    def __init__(self, status, code, message, details=None, hint=None):
        super().__init__(message)
        self.status, self.code, self.message, self.details, self.hint = status, code, message, details, hint

    def response(self):
        return json_response(self.status, {"code": self.code, "details": self.details,
                                           "hint": self.hint, "message": self.message})


def columns_of(name):
    return rules.VIEW_COLUMNS.get(name) or store_mod.SCHEMA[name]


# --- query parsing ---------------------------------------------------------------------------

def _split_top(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    if depth != 0:
        raise RestError(400, "PGRST100", f'"failed to parse select parameter ({text})"')
    parts.append(current)
    return parts


_ITEM = re.compile(r"^(?:(?P<alias>[A-Za-z_][\w]*):)?(?P<name>\*|[A-Za-z_][\w]*)(?:!(?P<hint>[\w]+))?"
                   r"(?:::[\w]+)?(?:\((?P<inner>.*)\))?$", re.S)


def parse_select(text, table):
    """[(output key, column | None, embed | None)] for a select= value."""
    text = "".join(text.split()) or "*"
    items = []
    for part in _split_top(text):
        match = _ITEM.match(part)
        if not match:
            raise RestError(400, "PGRST100", f'"failed to parse select parameter ({text})"')
        alias, name, inner = match["alias"], match["name"], match["inner"]
        if inner is not None:
            if (table, name) not in RELATIONS:
                raise RestError(400, "PGRST200",
                                f"Could not find a relationship between '{table}' and '{name}' in the schema cache",
                                f"Searched for a foreign key relationship between '{table}' and '{name}' "
                                "in the schema 'public', but no matches were found.")
            items.append((alias or name, None, (name, parse_select(inner, name))))
        elif name == "*":
            items.extend((c, c, None) for c in columns_of(table))
        else:
            _check_column(table, name)
            items.append((alias or name, name, None))
    return items


def _check_column(table, name):
    if name not in columns_of(table):
        raise RestError(400, "42703", f"column {table}.{name} does not exist")


def _literal(table, column, text):
    kind = columns_of(table)[column]
    if kind == "bool":
        if text.lower() not in _BOOL:
            raise RestError(400, "22P02", f'invalid input syntax for type boolean: "{text}"')
        return _BOOL[text.lower()]
    if kind == "int":
        try:
            return int(text)
        except ValueError:
            raise RestError(400, "22P02", f'invalid input syntax for type integer: "{text}"') from None
    if kind == "num":
        try:
            return float(text)
        except ValueError:
            raise RestError(400, "22P02", f'invalid input syntax for type numeric: "{text}"') from None
    if kind == "time":
        moment = clock.parse(text)
        if moment is None:
            raise RestError(400, "22007", f'invalid input syntax for type timestamp with time zone: "{text}"')
        return moment
    return text


def _comparable(table, column, value):
    if value is not None and columns_of(table)[column] == "time":
        return clock.parse(value)
    if value is not None and columns_of(table)[column] == "json":
        return json.dumps(value)
    return value


def parse_filters(table, query):
    filters = []
    for key, raw in query:
        if key in RESERVED or key == "apikey":
            continue
        _check_column(table, key)
        negate = raw.startswith("not.")
        if negate:
            raw = raw[4:]
        op, dot, operand = raw.partition(".")
        if not dot or op not in _OPS:
            raise RestError(400, "PGRST100", f'"failed to parse filter ({raw})"')
        if op == "is":
            if operand.lower() not in ("null", "true", "false"):
                raise RestError(400, "PGRST100", f'"failed to parse filter (is.{operand})"')
            value = None if operand.lower() == "null" else operand.lower() == "true"
        elif op == "in":
            if not (operand.startswith("(") and operand.endswith(")")):
                raise RestError(400, "PGRST100", f'"failed to parse filter (in.{operand})"')
            items = next(csv.reader([operand[1:-1]])) if operand[1:-1] else []
            value = [_literal(table, key, item) for item in items]
        elif op in ("like", "ilike"):
            value = operand
        else:
            value = _literal(table, key, operand)
        filters.append((key, op, value, negate))
    return filters


def _matches(table, row, filters):
    for column, op, value, negate in filters:
        have = _comparable(table, column, row.get(column))
        if op == "is":
            result = have is value if value is None else have == value
        elif have is None:
            result = False
        elif op == "eq":
            result = have == value
        elif op == "neq":
            result = have != value
        elif op == "in":
            result = have in value
        elif op in ("like", "ilike"):
            pattern = value.replace("%", "*")
            text = str(have)
            result = (fnmatch.fnmatchcase(text.lower(), pattern.lower()) if op == "ilike"
                      else fnmatch.fnmatchcase(text, pattern))
        else:
            try:
                result = {"gt": have > value, "gte": have >= value, "lt": have < value, "lte": have <= value}[op]
            except TypeError:
                result = False
        if result == negate:
            return False
    return True


def parse_order(table, text):
    keys = []
    for part in filter(None, (text or "").split(",")):
        column, *mods = part.split(".")
        _check_column(table, column)
        descending = "desc" in mods
        unknown = set(mods) - {"asc", "desc", "nullsfirst", "nullslast"}
        if unknown:
            raise RestError(400, "PGRST100", f'"failed to parse order ({part})"')
        nulls_first = "nullsfirst" in mods or (descending and "nullslast" not in mods)
        keys.append((column, descending, nulls_first))
    return keys


def _sort(table, rows, keys):
    for column, descending, nulls_first in reversed(keys):
        present = [r for r in rows if r.get(column) is not None]
        absent = [r for r in rows if r.get(column) is None]
        present.sort(key=lambda r: _comparable(table, column, r[column]), reverse=descending)
        rows = absent + present if nulls_first else present + absent
    return rows


def _range(request):
    start, end = 0, None
    try:
        if request.param("offset") is not None:
            start = max(0, int(request.param("offset")))
        if request.param("limit") is not None:
            end = start + max(0, int(request.param("limit"))) - 1
    except ValueError:
        raise RestError(400, "PGRST100", '"failed to parse limit or offset"') from None
    header = request.header("Range").strip()
    match = re.match(r"^(?:items=)?(\d+)-(\d*)$", header) if header else None
    if match:
        start = max(start, int(match[1]))
        if match[2]:
            end = int(match[2]) if end is None else min(end, int(match[2]))
    return start, end, bool(match)


def _shape(app, table, rows, items):
    shaped = []
    for row in rows:
        out = {}
        for key, column, embed in items:
            if embed is None:
                out[key] = row.get(column)
                continue
            target, inner = embed
            local, remote = RELATIONS[(table, target)]
            found = [r for r in _visible(app, target, None) if r.get(remote) == row.get(local)] \
                if row.get(local) is not None else []
            out[key] = _shape(app, target, found[:1], inner)[0] if found else None
        shaped.append(out)
    return shaped


# --- access --------------------------------------------------------------------------------

def _visible(app, table, user_id):
    if table in rules.VIEWS:
        return rules.VIEWS[table](app.store, user_id) if user_id else []
    policy = TABLES[table]
    if policy == "public":
        return app.store.select(table)
    if user_id is None:
        return []
    if policy == "authenticated":
        return app.store.select(table)
    return app.store.select(table, {"user_id": user_id})


def _prefer(request):
    return {p.strip() for p in request.header("Prefer").replace(";", ",").split(",") if p.strip()}


def _table_name(request):
    name = request.route[len("/rest/v1/"):]
    if name not in TABLES and name not in rules.VIEWS:
        raise RestError(404, "PGRST205", f"Could not find the table 'public.{name}' in the schema cache")
    return name


def handle(app, request, user_id):
    try:
        if request.route.startswith("/rest/v1/rpc/"):
            return _rpc(app, request, user_id)
        table = _table_name(request)
        if request.method in ("GET", "HEAD"):
            return _read(app, request, table, user_id)
        if request.method == "DELETE" and table in DELETABLE and user_id is not None:
            return _delete(app, request, table, user_id)
        raise RestError(401 if user_id is None else 403, "42501", f"permission denied for table {table}")
    except RestError as error:
        return error.response()


def _count_wanted(prefer):
    return any(p in prefer for p in ("count=exact", "count=planned", "count=estimated"))


def _read(app, request, table, user_id):
    items = parse_select(request.param("select", "*"), table)
    filters = parse_filters(table, request.query)
    keys = parse_order(table, request.param("order"))
    prefer = _prefer(request)
    rows = _sort(table, [r for r in _visible(app, table, user_id) if _matches(table, r, filters)], keys)
    total = len(rows)
    start, end, ranged = _range(request)
    page = rows[start:] if end is None else rows[start:end + 1]
    counted = _count_wanted(prefer)
    content_range = (f"{start}-{start + len(page) - 1}" if page else "*") + "/" + (str(total) if counted else "*")
    headers = {"Content-Range": content_range}
    if OBJECT_TYPE in request.header("Accept"):
        if len(page) != 1:
            raise RestError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                            f"The result contains {len(page)} rows")
        body = json_response(200, _shape(app, table, page, items)[0], headers, OBJECT_TYPE + "; charset=utf-8")
    else:
        status = 206 if ranged and counted and len(page) < total else 200
        body = json_response(status, _shape(app, table, page, items), headers)
    if request.method == "HEAD":
        body.body = b""
    return body


def _delete(app, request, table, user_id):
    filters = parse_filters(table, request.query)
    items = parse_select(request.param("select", "*"), table)
    rows = [r for r in _visible(app, table, user_id) if _matches(table, r, filters)]
    for row in rows:
        app.store.delete(table, {"id": row["id"], "user_id": user_id})
    prefer = _prefer(request)
    headers = {"Content-Range": "*/" + (str(len(rows)) if _count_wanted(prefer) else "*")}
    if "return=representation" in prefer:
        return json_response(200, _shape(app, table, rows, items), headers)
    return Response(204, b"", None, headers)


def _rpc(app, request, user_id):
    name = request.route[len("/rest/v1/rpc/"):]
    if request.method != "POST":
        raise RestError(405, "PGRST101", "Only POST is supported for this function")
    try:
        params = request.json()
    except BadJson:
        raise RestError(400, "PGRST102", "Empty or invalid json") from None
    params = {} if params is None else params
    if not isinstance(params, dict):
        raise RestError(400, "PGRST102", "Empty or invalid json")
    entry = rules.RPC.get(name)
    if entry is None or not entry[1] <= set(params) or set(params) - entry[1] - entry[2]:
        given = ", ".join(sorted(params))
        raise RestError(404, "PGRST202", f"Could not find the function public.{name}({given}) in the schema cache",
                        f"Searched for the function public.{name} with parameters {given} or with a single "
                        "unnamed json/jsonb parameter, but no matches were found in the schema cache.")
    function, _, _, returns = entry
    result = function(app, user_id, params, request.client_ip)
    if returns == "void":
        return Response(204)
    return json_response(200, result)
