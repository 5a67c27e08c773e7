"""Command line: python3 devserver [options]."""

import argparse
import os
import signal
import sys
import threading

from . import tokens

DEFAULT_SEED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seed.json")
DEMO_SIGN_IN = "demo@tarvolix.test / demo-password-1"


def parse_args(argv=None):
    parser = argparse.ArgumentParser(prog="python3 devserver",
                                     description="Local development service for the Tarvolix VPN client.")
    parser.add_argument("--port", type=int, default=54321, help="port to listen on; 0 picks a free one (54321)")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (127.0.0.1)")
    parser.add_argument("--seed", default=DEFAULT_SEED, help="seed file (the bundled seed.json)")
    parser.add_argument("--db", default=None, help="SQLite file to keep the store in (default: memory); "
                                                   "an existing file keeps its data, an empty one gets the seed")
    parser.add_argument("--confirm-email", action="store_true", help="sign-up needs the e-mailed confirmation link")
    parser.add_argument("--openvpn", action="store_true",
                        help="run a real OpenVPN server in a network namespace (root, /dev/net/tun)")
    parser.add_argument("--jwt-secret", default=tokens.DEFAULT_JWT_SECRET, help="secret that signs every token")
    parser.add_argument("--control", action="store_true", help="enable the /__control/ endpoint for tests")
    parser.add_argument("--token-lifetime", type=int, default=3600, help="access token lifetime in seconds (3600)")
    parser.add_argument("--release-version", default="1.1.0", help="version the manifest publishes (1.1.0)")
    parser.add_argument("--release-url-base", default=None,
                        help="base URL of the installer links in /version.json (default: this server)")
    parser.add_argument("--free-fallback-mbit", type=int, default=0,
                        help="after free time ends, keep the free locations at this speed (0: no fallback)")
    parser.add_argument("--print-anon-key", action="store_true", help="print the anonymous key and exit")
    parser.add_argument("-v", "--verbose", action="store_true", help="log every request (method, path, status)")
    args = parser.parse_args(argv)
    if args.token_lifetime < 1:
        parser.error("--token-lifetime must be at least 1 second")
    if not 0 <= args.port <= 65535:
        parser.error("--port must be between 0 and 65535")
    if args.free_fallback_mbit < 0:
        parser.error("--free-fallback-mbit must not be negative")
    if len(args.jwt_secret) < 32:
        parser.error("--jwt-secret must be at least 32 characters")
    args.public_host = "127.0.0.1" if args.host in ("0.0.0.0", "", "::") else args.host
    if args.host == "::":
        args.public_host = "::1"
    return args


def main(argv=None):
    args = parse_args(argv)
    if args.print_anon_key:
        print(tokens.anon_key(args.jwt_secret))
        return 0
    from .server import App, StartError
    from .store import SeedError

    stop = threading.Event()
    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, lambda *_: stop.set())
    app = App(args)
    try:
        app.start()
    except (StartError, SeedError) as error:
        print(f"devserver: {error}", file=sys.stderr, flush=True)
        return 1
    try:
        out = sys.stdout
        out.write(f"devserver: listening on {app.site_url}\n")
        if app.openvpn is not None:
            # Test labs link their own namespaces to this one by its name.
            out.write(f"devserver: openvpn namespace {app.openvpn.netns}\n")
        out.write(f"devserver: control plane (relay)  {app.site_url}/api\n")
        out.write(f"devserver: control plane (direct) {app.site_url}\n")
        out.write(f"devserver: anon key {app.anon_key}\n")
        out.write(f"devserver: demo sign-in {DEMO_SIGN_IN}\n")
        if args.control:
            out.write(f"devserver: control endpoint {app.site_url}/__control/\n")
        if app.openvpn is not None:
            out.write("devserver: OpenVPN server running; vpn-config issues real profiles\n")
        out.flush()
        while not stop.wait(3600):
            pass
    finally:
        app.stop()
    return 0
