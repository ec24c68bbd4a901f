#!/usr/bin/env python3
"""Local stand-in for the studio's update channel, over TLS.

Serves the files of --root. Every 200 reply carries "X-Signature: <hex>", the RSA
signature of the body made by `openssl dgst -sha512 -sign <key>`; a request whose
If-None-Match equals `b2sum -l 160` of the file gets 304. Missing files give 404.

Test controls, all files beside the served one:
  <file>.tamper     serve the body with its last byte changed (signature of the original)
  <file>.sighdr     send this text as the X-Signature value instead (empty file: no header)
Paths under /stall/ never answer (they hold the connection until the client gives up).
/hold/<file> answers with <file> (unsigned) once <file>.release exists.

Each request is appended to --log as one JSON line: path, status and request headers.
The chosen port is printed on stdout as "PORT <n>".
"""
import argparse
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def b2sum160(path):
    out = subprocess.run(["b2sum", "-l", "160", path], check=True, capture_output=True, text=True).stdout
    return out.split()[0]


def sign_hex(key, path):
    sig = subprocess.run(["openssl", "dgst", "-sha512", "-sign", key, path], check=True,
                         capture_output=True).stdout
    return sig.hex()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def record(self, status):
        entry = {"path": self.path, "status": status, "headers": {k: v for k, v in self.headers.items()}}
        with self.server.log_lock, open(self.server.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def reply(self, status, body=b"", headers=None):
        self.record(status)
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.reply(200, json.dumps({"echo": body.decode("utf-8", "replace"),
                                    "content_type": self.headers.get("Content-Type", "")}).encode(),
                   {"Content-Type": "application/json"})

    def do_GET(self):
        if self.path.startswith("/stall/"):
            self.record(0)
            time.sleep(60)
            return

        if self.path.startswith("/hold/"):
            name = self.path[len("/hold/"):]
            path = os.path.join(self.server.root, name)
            for _ in range(3000):
                if os.path.exists(path + ".release"):
                    break
                time.sleep(0.01)
            with open(path, "rb") as f:
                self.reply(200, f.read(), {"Content-Type": "application/json"})
            return

        name = self.path.split("?", 1)[0].lstrip("/")
        path = os.path.join(self.server.root, name)
        if not name or "/" in name or not os.path.isfile(path):
            self.reply(404)
            return

        if self.headers.get("If-None-Match", "") == b2sum160(path):
            self.reply(304)
            return

        with open(path, "rb") as f:
            body = f.read()
        signature = sign_hex(self.server.sign_key, path)
        if os.path.exists(path + ".tamper"):
            body = body[:-1] + bytes([body[-1] ^ 0x01])

        headers = {"Content-Type": "application/octet-stream"}
        override = path + ".sighdr"
        if os.path.exists(override):
            with open(override) as f:
                value = f.read().strip()
            if value:
                headers["X-Signature"] = value
        else:
            headers["X-Signature"] = signature
        self.reply(200, body, headers)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--sign-key", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.sign_key = args.sign_key
    server.log_path = args.log
    server.log_lock = threading.Lock()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)

    print("PORT %d" % server.server_address[1], flush=True)
    # Ends with the test: stdin closing is the signal to stop.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
