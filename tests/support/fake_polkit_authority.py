#!/usr/bin/env python3
"""Stand-in for polkit's administrator prompt in tests, run as root by the test.

A stand-in `pkexec` (written by the test, bound over /usr/bin/pkexec in the client's private
mount namespace) sends its argument list here over a Unix socket. Like the real one, this side
learns the caller's user id from the socket itself (never from the request), "shows the
prompt" for DELAY seconds and approves, then runs the program as root with pkexec's clean
environment and PKEXEC_UID, inside the test's network namespace and with /usr/bin/apt-get
bound to a stand-in, so that a tunnel stays in the namespace and no package is installed.
Every request is appended to LOG, one JSON text a line.

usage: fake_polkit_authority.py SOCKET NETNS DELAY LOG APT_STANDIN
"""
import json
import os
import socket
import struct
import subprocess
import sys
import time


def main():
    sock_path, netns, delay, log_path, apt_standin = sys.argv[1:6]
    if os.path.exists(sock_path):
        os.unlink(sock_path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(sock_path)
    os.chmod(sock_path, 0o666)
    server.listen(4)
    while True:
        conn, _ = server.accept()
        with conn:
            creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            _, uid, _ = struct.unpack("3i", creds)
            data = b""
            while not data.endswith(b"\n"):
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            try:
                argv = json.loads(data)["argv"]
            except (ValueError, KeyError):
                continue
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"uid": uid, "argv": argv}) + "\n")
            time.sleep(float(delay))
            if not argv or not argv[0].startswith("/"):
                reply = {"code": 127, "stdout": "", "stderr": "pkexec: the program must be an absolute path\n"}
            else:
                command = ["ip", "netns", "exec", netns, "unshare", "-m", "--propagation", "private",
                           "/bin/sh", "-c", 'mount --bind "$0" /usr/bin/apt-get && exec "$@"', apt_standin] + argv
                env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "PKEXEC_UID": str(uid)}
                try:
                    done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=120)
                    reply = {"code": done.returncode, "stdout": done.stdout.decode("utf-8", "replace"),
                             "stderr": done.stderr.decode("utf-8", "replace")}
                except subprocess.TimeoutExpired:
                    reply = {"code": 1, "stdout": "", "stderr": "timed out\n"}
            try:
                conn.sendall(json.dumps(reply).encode())
            except OSError:
                pass


if __name__ == "__main__":
    main()
