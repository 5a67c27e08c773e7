"""A web listener for the leak lab's "outside" host: answers every GET with the address it
came from and appends that address to a record file, one line a request.

    python3 outside_host.py --listen 0.0.0.0 --port 80 --record FILE
"""

import argparse
import http.server
import sys


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", default="0.0.0.0")
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--record", required=True)
    args = parser.parse_args(argv)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            source = self.client_address[0]
            with open(args.record, "a", encoding="utf-8") as out:
                out.write(source + "\n")
            body = source.encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *_):
            pass

    server = http.server.ThreadingHTTPServer((args.listen, args.port), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
