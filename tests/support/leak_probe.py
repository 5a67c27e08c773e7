"""The leak lab's steady stream from the client's namespace: every interval one web request to
the outside host and one lookup of a name through the system's resolver (/etc/resolv.conf),
each written to stdout as one line ("http <source the host saw>|fail", "dns <address>|fail").

    python3 leak_probe.py --url http://198.51.100.2/ --name check.tarvolix.test --interval 1 [--rounds N]
"""

import argparse
import socket
import sys
import time
import urllib.request


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--interval", type=float, default=1.0)
    parser.add_argument("--rounds", type=int, default=0, help="0: until stopped")
    args = parser.parse_args(argv)
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    done = 0
    while args.rounds == 0 or done < args.rounds:
        started = time.monotonic()
        try:
            with opener.open(args.url, timeout=1.5) as reply:
                print("http", reply.read().decode(errors="replace").strip() or "empty", flush=True)
        except OSError:
            print("http fail", flush=True)
        try:
            infos = socket.getaddrinfo(args.name, None, socket.AF_INET, socket.SOCK_DGRAM)
            print("dns", infos[0][4][0], flush=True)
        except OSError:
            print("dns fail", flush=True)
        done += 1
        time.sleep(max(0.0, args.interval - (time.monotonic() - started)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
