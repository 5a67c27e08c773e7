"""Timestamps as the store keeps and answers them, and the seed's relative times."""

import datetime as dt
import re

_RELATIVE = re.compile(r"^(?:now|(?:[+-]\d+[smhdw])+)$")
_PART = re.compile(r"([+-])(\d+)([smhdw])")
_UNITS = {"s": "seconds", "m": "minutes", "h": "hours", "d": "days", "w": "weeks"}


def now() -> dt.datetime:
    return dt.datetime.now(dt.timezone.utc).replace(microsecond=0)


def iso(moment: dt.datetime) -> str:
    return moment.astimezone(dt.timezone.utc).replace(microsecond=0).isoformat()


def now_iso() -> str:
    return iso(now())


def parse(text) -> dt.datetime | None:
    """An ISO-8601 instant (naive means UTC), or None when the text is no such thing."""
    if not isinstance(text, str):
        return None
    try:
        moment = dt.datetime.fromisoformat(text.strip().replace("Z", "+00:00"))
    except ValueError:
        return None
    return moment if moment.tzinfo else moment.replace(tzinfo=dt.timezone.utc)


def is_relative(value) -> bool:
    return isinstance(value, str) and bool(_RELATIVE.match(value))


def resolve(value, base: dt.datetime | None = None):
    """"now", "+30d", "-2h", "-20d+3h" become ISO instants relative to base; anything else is kept."""
    if not is_relative(value):
        return value
    moment = base or now()
    for sign, amount, unit in _PART.findall(value):
        delta = dt.timedelta(**{_UNITS[unit]: int(amount)})
        moment = moment + delta if sign == "+" else moment - delta
    return iso(moment)


def later_than_now(text) -> bool:
    moment = parse(text)
    return moment is not None and moment > now()
