#!/usr/bin/python3
"""HTTPS peer for the Windows HTTP client's tests, which run under Wine and reach it on loopback.

usage: https_peer.py DIR     (DIR: a fresh folder; the certificates are made there)

Makes a CA, and serves on four ports, each with its own certificate:
  pinned    a server certificate for 127.0.0.1 and localhost issued by the CA (ca.pem)
  self      a self-signed certificate for 127.0.0.1 that is its own CA (self.pem)
  foreign   a server certificate for 127.0.0.1 from a CA nobody trusts
  wrongname a server certificate for other.invalid issued by the CA
Prints "PORTS pinned self foreign wrongname" once all listen, then serves until killed.

Every port answers by path:
  /echo                      200, a JSON object with the request's method, path, content type, body
  /status/N?body=TEXT        status N with that body
  /redirect                  302 to /echo, body "moved"
  /big?n=N                   200 with N bytes
  /stall-before-header       nothing for 30 s
  /stall-after-header?status=N   the header (status N, length 100) and 10 bytes, then nothing for 30 s
  /trickle                   the header, then one byte every 200 ms for 30 s
  /reset-after-header        the header and 10 bytes, then a TCP reset
"""
import http.server
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(d):
    def key(name):
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", f"{d}/{name}.key")

    def ca(name, cn):
        key(name)
        openssl("req", "-x509", "-new", "-key", f"{d}/{name}.key", "-subj", f"/CN={cn}", "-days", "30",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                "-out", f"{d}/{name}.pem")

    def leaf(name, issuer, san):
        key(name)
        openssl("req", "-new", "-key", f"{d}/{name}.key", "-subj", "/CN=peer", "-out", f"{d}/{name}.csr")
        with open(f"{d}/{name}.ext", "w") as f:
            f.write(f"subjectAltName={san}\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        openssl("x509", "-req", "-in", f"{d}/{name}.csr", "-CA", f"{d}/{issuer}.pem", "-CAkey", f"{d}/{issuer}.key",
                "-CAcreateserial", "-days", "30", "-extfile", f"{d}/{name}.ext", "-out", f"{d}/{name}.pem")

    ca("ca", "Tarnel test CA")
    ca("foreign-ca", "Nobody's CA")
    leaf("pinned", "ca", "IP:127.0.0.1,DNS:localhost")
    leaf("foreign", "foreign-ca", "IP:127.0.0.1,DNS:localhost")
    leaf("wrongname", "ca", "DNS:other.invalid")
    key("self")
    openssl("req", "-x509", "-new", "-key", f"{d}/self.key", "-subj", "/CN=127.0.0.1", "-days", "30",
            "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-out", f"{d}/self.pem")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, length=None, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body) if length is None else length))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def stall(self, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            time.sleep(0.1)
        self.close_connection = True

    def answer(self):
        url = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(url.query))
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        p = url.path
        if p == "/echo":
            self.send(200, json.dumps({"method": self.command, "path": self.path,
                                       "contentType": self.headers.get("Content-Type"),
                                       "body": body.decode("utf-8", "replace")}).encode())
        elif p.startswith("/status/"):
            self.send(int(p[len("/status/"):]), q.get("body", "").encode())
        elif p == "/redirect":
            self.send(302, b"moved", extra=[("Location", "/echo")])
        elif p == "/big":
            self.send(200, b"x" * int(q.get("n", "0")))
        elif p == "/stall-before-header":
            self.stall()
        elif p == "/stall-after-header":
            self.send(int(q.get("status", "200")), b"0123456789", length=100)
            self.stall()
        elif p == "/trickle":
            self.send(200, b"", length=1000)
            end = time.monotonic() + 30
            while time.monotonic() < end:
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(0.2)
            self.close_connection = True
        elif p == "/reset-after-header":
            self.send(200, b"0123456789", length=100)
            time.sleep(0.5)  # a reset throws away what the client has not read yet: let it read the header
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
        else:
            self.send(404, b"no such path")

    def do_GET(self):
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    do_POST = do_GET


def serve(cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    make_certificates(d)
    ports = [serve(f"{d}/{n}.pem", f"{d}/{n}.key") for n in ("pinned", "self", "foreign", "wrongname")]
    print("PORTS " + " ".join(map(str, ports)), flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
