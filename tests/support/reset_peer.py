#!/usr/bin/env python3
"""A world server that ends every connection with a TCP reset, run on the Linux host for the
Windows client under Wine (whose own closesocket with SO_LINGER 0 closes plainly).

  reset_peer.py start <state file>   starts it in the background and returns once it listens;
                                     the state file holds "<pid> <after-hello port>
                                     <in-handshake port> <fingerprint>"
  reset_peer.py stop <state file>    ends it

On the first port it completes the TLS handshake, reads the client's first frame and resets;
on the second it reads the client's first handshake bytes and resets. It ends on its own after
an hour."""
import hashlib
import os
import select
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time


def listener():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    return s


def reset(conn):
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def read_some(conn, limit=5.0):
    conn.settimeout(limit)
    try:
        return conn.recv(65536)
    except OSError:
        return b""


def after_hello(conn, context):
    try:
        conn.settimeout(10)
        tls = context.wrap_socket(conn, server_side=True)
    except OSError:
        conn.close()
        return
    try:
        tls.settimeout(5)
        tls.recv(65536)  # the hello frame
    except OSError:
        pass
    reset(tls)


def in_handshake(conn):
    read_some(conn)
    reset(conn)


def serve(state, folder):
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(cert) as f:
        fingerprint = hashlib.sha256(ssl.PEM_cert_to_DER_cert(f.read())).hexdigest()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    hello, handshake = listener(), listener()
    tmp = state + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d %d %d %s\n" % (os.getpid(), hello.getsockname()[1], handshake.getsockname()[1], fingerprint))
    os.replace(tmp, state)
    end = time.monotonic() + 3600
    while time.monotonic() < end:
        ready, _, _ = select.select([hello, handshake], [], [], 1.0)
        for s in ready:
            conn, _ = s.accept()
            if s is hello:
                after_hello(conn, context)
            else:
                in_handshake(conn)


def start(state):
    try:
        os.remove(state)
    except FileNotFoundError:
        pass
    if os.fork() == 0:
        os.setsid()
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        with tempfile.TemporaryDirectory() as folder:
            try:
                serve(state, folder)
            finally:
                os._exit(0)
    for _ in range(300):
        if os.path.exists(state):
            return 0
        time.sleep(0.1)
    print("reset_peer: no listener after 30 s", file=sys.stderr)
    return 1


def stop(state):
    try:
        with open(state) as f:
            pid = int(f.read().split()[0])
        os.kill(pid, signal.SIGTERM)
    except (FileNotFoundError, ProcessLookupError, ValueError, IndexError):
        pass
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2]))
