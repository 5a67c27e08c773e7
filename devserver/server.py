"""The HTTP front: one port for the download site, the relay base URL (/api) and the direct one."""

import http.server
import shutil
import socket
import sys
import tempfile
import threading
import time

from . import auth, clock, control, download_site, release, rest, rules, store as store_mod, tokens
from .web import Request, Response, json_response

API_PREFIXES = ("/auth/v1/", "/rest/v1/", "/functions/v1/")
HEALTH = {True: "/__health", False: "/healthz"}  # relay, direct
CORS = {"Access-Control-Allow-Origin": "*",
        "Access-Control-Allow-Headers": "authorization, apikey, content-type, prefer, range, accept, "
                                        "accept-profile, content-profile, x-client-info, x-supabase-api-version",
        "Access-Control-Allow-Methods": "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS",
        "Access-Control-Expose-Headers": "Content-Range"}


class StartError(Exception):
    pass


class App:
    def __init__(self, settings, log=None):
        self.settings = settings
        self.log = log or (lambda line: print(line, file=sys.stderr, flush=True))
        self.anon_key = tokens.anon_key(settings.jwt_secret)
        self.faults = control.Faults()
        self.calls = control.Calls()
        self.store = None
        self.httpd = None
        self.openvpn = None
        self._openvpn_dir = None
        self._issued = []  # (user name, withdraw after) of credentials given to the OpenVPN server
        self._issued_lock = threading.Lock()
        self._thread = None
        self._sweeper = None
        self._stopping = threading.Event()

    # --- life cycle ---------------------------------------------------------------------

    def start(self):
        settings = self.settings
        self._seed = store_mod.read_seed(settings.seed)
        try:
            self.store = store_mod.Store(settings.db or ":memory:")
            if self.store.is_empty():
                self.store.load_seed(self._seed)
            self.release = release.build(settings.release_version)
            self.httpd = _make_server(settings.host, settings.port, self)
        except Exception as error:
            self.stop()
            if isinstance(error, (StartError, store_mod.SeedError)):
                raise
            raise StartError(f"cannot prepare the store — {error}") from None
        self.port = self.httpd.server_address[1]
        self.site_url = f"http://{_url_host(settings.public_host)}:{self.port}"
        if settings.openvpn:
            self._start_openvpn()
        self._thread = threading.Thread(target=self.httpd.serve_forever, name="devserver-http", daemon=True)
        self._thread.start()
        return self

    def _start_openvpn(self):
        try:
            from . import openvpn_server
        except ImportError as error:
            self.stop()
            raise StartError(f"--openvpn needs devserver/openvpn_server.py, which could not be loaded ({error})") from None
        self._openvpn_dir = tempfile.mkdtemp(prefix="tvx-devserver-openvpn-")
        try:
            self.openvpn = openvpn_server.OpenVpnServer(self._openvpn_dir, log=self.log)
            self.openvpn.start()
        except Exception as error:
            self.openvpn = None
            self.stop()
            raise StartError(f"the OpenVPN server did not start — {error}") from None
        self._sweeper = threading.Thread(target=self._sweep_credentials, name="devserver-sweeper", daemon=True)
        self._sweeper.start()

    def stop(self):
        self._stopping.set()
        if self.httpd is not None:
            if self._thread is not None:
                self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None
        if self.openvpn is not None:
            try:
                self.openvpn.stop()
            except Exception as error:
                self.log(f"devserver: stopping the OpenVPN server failed — {error}")
            self.openvpn = None
        if self._openvpn_dir:
            shutil.rmtree(self._openvpn_dir, ignore_errors=True)
            self._openvpn_dir = None
        if self.store is not None:
            self.store.close()
            self.store = None

    def reset(self):
        with self.store.lock:
            self.store.load_seed(self._seed)
        self.release = release.build(self.settings.release_version)
        self.faults.clear()
        self.calls.clear()
        self._forget_credentials(lambda entry: True)
        if self.openvpn is not None:
            self.openvpn.set_full_tunnel(False)

    # --- services used by the rules ---------------------------------------------------------

    def mail(self, to, kind, subject, link, token, redirect_to):
        self.store.insert("outbox", {"to_email": to, "kind": kind, "subject": subject, "link": link,
                                     "token": token, "redirect_to": redirect_to, "sent_at": clock.now_iso()})
        self.log(f"devserver: mail '{subject}' to {to}")

    def profile_for(self, server, username, password, expires):
        if self.openvpn is None:
            return rules.placeholder_profile(server)
        self.openvpn.add_credentials(username, password)
        with self._issued_lock:
            self._issued.append((username, expires.timestamp()))
        return self.openvpn.client_profile()

    def _forget_credentials(self, expired):
        with self._issued_lock:
            if self.openvpn is not None:
                self._issued = self._withdraw(expired)

    def _withdraw(self, expired):
        keep = []
        for entry in self._issued:
            if expired(entry):
                try:
                    self.openvpn.remove_credentials(entry[0])
                except Exception as error:
                    self.log(f"devserver: could not withdraw a credential — {error}")
            else:
                keep.append(entry)
        return keep

    def _sweep_credentials(self):
        while not self._stopping.wait(30):
            self._forget_credentials(lambda entry: entry[1] <= time.time())

    # --- requests ---------------------------------------------------------------------------

    def handle(self, request):
        """The answer to one request, or None to drop the connection."""
        if request.route.startswith("/__control/") and not request.relay:
            if not self.settings.control:
                return _not_found()
            return control.handle(self, request)
        fault = self.faults.take(request)
        if fault:
            if fault.get("delay_ms"):
                time.sleep(fault["delay_ms"] / 1000)
            if fault.get("drop"):
                self.calls.record(request, 0)
                return None
            if fault.get("status"):
                answer = Response(fault["status"], fault.get("body", "").encode("utf-8"),
                                  fault.get("content_type", "application/json; charset=utf-8"),
                                  fault.get("headers"))
                self.calls.record(request, answer.status)
                return answer
        answer = self._route(request)
        self.calls.record(request, answer.status)
        return answer

    def _route(self, request):
        if request.method == "OPTIONS":
            return Response(204, b"", None, CORS)
        route = request.route
        if route == HEALTH[request.relay] and request.method in ("GET", "HEAD"):
            return json_response(200, {"status": "ok", "service": "tarvolix-devserver"})
        if route.startswith(API_PREFIXES):
            return self._api(request)
        if not request.relay:
            handler = download_site.route(route)
            if handler is not None:
                with self.store.lock:
                    return handler(self, request)
        return _not_found()

    def _api(self, request):
        route = request.route
        if not (route in auth.OPEN_PATHS and request.method == "GET"):
            key = request.header("apikey") or request.param("apikey") or ""
            if not key:
                return json_response(401, {"message": "No API key found in request",
                                           "hint": "No `apikey` request header or url param was found."})
            if key != self.anon_key:
                return json_response(401, {"message": "Invalid API key",
                                           "hint": "Double check your `anon` API key."})
        with self.store.lock:
            if route.startswith("/auth/v1/"):
                return auth.handle(self, request)
            try:
                claims = auth.bearer_claims(self, request)
            except tokens.TokenError as error:
                if route.startswith("/functions/v1/"):
                    return json_response(401, {"code": 401, "message": "Invalid JWT"})
                return rest.RestError(401, "PGRST303" if error.expired else "PGRST301",
                                      "JWT expired" if error.expired else f"JWSError {error}").response()
            user_id = claims.get("sub") if claims and claims.get("role") == "authenticated" else None
            if route.startswith("/rest/v1/"):
                return rest.handle(self, request, user_id)
            return self._function(request, user_id)

    def _function(self, request, user_id):
        name = request.route[len("/functions/v1/"):]
        function = rules.FUNCTIONS.get(name)
        if function is None:
            return json_response(404, {"code": "NOT_FOUND", "message": "Requested function was not found"})
        if request.method != "POST":
            return json_response(405, {"code": "method_not_allowed", "message": "Use POST."})
        try:
            body = request.json()
        except Exception:
            return json_response(400, {"code": "invalid_request", "message": "The request body is not valid JSON."})
        try:
            return json_response(200, function(self, user_id, body, request.client_ip))
        except rules.Refusal as refusal:
            return json_response(refusal.status, {"code": refusal.code, "message": refusal.message})


def _not_found():
    return json_response(404, {"message": "Not found"})


def _url_host(host):
    return f"[{host}]" if ":" in host else host


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "tarvolix-devserver"

    def _serve(self):
        app = self.server.app
        path, _, query = self.path.partition("?")
        relay = path == "/api" or path.startswith("/api/")
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = 0
        body = self.rfile.read(length) if length > 0 else b""
        request = Request(self.command, path, query, self.headers, body, self.client_address[0], relay)
        try:
            answer = app.handle(request)
        except Exception as error:  # a bug here must not take the whole service down
            app.log(f"devserver: {self.command} {path} failed — {error!r}")
            answer = json_response(500, {"code": "internal_error", "message": "The development service failed."})
        if answer is None:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if app.settings.verbose:
            app.log(f"devserver: {self.command} {path} -> {answer.status}")
        self.send_response(answer.status)
        headers = {**CORS, **answer.headers} if path.startswith(("/api/", "/auth/", "/rest/", "/functions/")) else answer.headers
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(answer.body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(answer.body)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = _serve

    def log_message(self, format, *args):
        pass  # request lines could carry one-time tokens; -v logs method, path and status instead


def _make_server(host, port, app):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET

    class Server(http.server.ThreadingHTTPServer):
        address_family = family
        daemon_threads = True
        allow_reuse_address = True

    try:
        httpd = Server((host, port), _Handler)
    except OSError as error:
        raise StartError(f"cannot listen on {host}:{port} — {error.strerror}") from None
    httpd.app = app
    return httpd
