"""Request and response values passed between the HTTP handler and the services."""

import json
from urllib.parse import parse_qsl


class BadJson(Exception):
    pass


class Request:
    def __init__(self, method, path, query_string, headers, body=b"", client_ip="127.0.0.1", relay=False):
        self.method = method
        self.path = path  # as requested, with a relay prefix if any
        self.route = path[len("/api"):] if relay else path
        self.relay = relay
        self.query_string = query_string
        self.query = parse_qsl(query_string, keep_blank_values=True)
        self.headers = headers  # case-insensitive mapping
        self.body = body
        self.client_ip = client_ip

    def param(self, name, default=None):
        for key, value in self.query:
            if key == name:
                return value
        return default

    def header(self, name, default=""):
        value = self.headers.get(name)
        return default if value is None else value

    def json(self):
        """The decoded body; an empty body is None."""
        if not self.body.strip():
            return None
        try:
            return json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            raise BadJson(str(error)) from None


class Response:
    def __init__(self, status, body=b"", content_type="application/json; charset=utf-8", headers=None):
        self.status = status
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.headers = dict(headers or {})
        if content_type and self.body:
            self.headers.setdefault("Content-Type", content_type)


def json_response(status, value, headers=None, content_type="application/json; charset=utf-8"):
    return Response(status, json.dumps(value, ensure_ascii=False), content_type, headers)


def html_response(status, text, headers=None):
    return Response(status, text, "text/html; charset=utf-8", headers)


def redirect(location, status=303):
    return Response(status, b"", None, {"Location": location})
