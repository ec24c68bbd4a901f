#!/usr/bin/env python3
"""Local HTTP server for the remote text clients: one TLS listener and one plain listener on 127.0.0.1.

Paths (any method):
  /echo            200 JSON {"method", "body", "content_type" (null without the header), "user_agent"}
  /text            200 "plain text reply"
  /status/<n>      answers status n with the body "status body <n>"
  /redirect        302 to /text on the same listener (Location absolute)
  /big/<n>         200 with n bytes of "a"
  /gzip/<n>        200 with n zero bytes, gzip-encoded on the wire when the client accepts gzip
  /sig/<name>      200 "signed" with the header "<name>:  value-123 " (name as given)
  /stall           never answers (holds the connection until the client gives up)

Every request is appended to --log as one JSON line {"listener", "method", "path"}.
Prints "PORTS <tls> <plain>" on stdout; stops when stdin closes.
"""
import argparse
import gzip
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send(self, status, body=b"", headers=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        with self.server.log_lock, open(self.server.log_path, "a") as f:
            f.write(json.dumps({"listener": self.server.name, "method": self.command, "path": self.path}) + "\n")

        path = self.path
        if path == "/echo":
            self.send(200, json.dumps({
                "method": self.command,
                "body": body.decode("utf-8", "replace"),
                "content_type": self.headers.get("Content-Type"),
                "user_agent": self.headers.get("User-Agent"),
            }).encode(), {"Content-Type": "application/json"})
        elif path == "/text":
            self.send(200, b"plain text reply")
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.send(code, ("status body %d" % code).encode())
        elif path == "/redirect":
            scheme = "https" if self.server.name == "tls" else "http"
            self.send(302, b"moved", {"Location": "%s://127.0.0.1:%d/text" % (scheme, self.server.server_address[1])})
        elif path.startswith("/big/"):
            self.send(200, b"a" * int(path[len("/big/"):]))
        elif path.startswith("/gzip/"):
            raw = b"\0" * int(path[len("/gzip/"):])
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                self.send(200, gzip.compress(raw), {"Content-Encoding": "gzip"})
            else:
                self.send(200, raw)
        elif path.startswith("/sig/"):
            self.send(200, b"signed", {path[len("/sig/"):]: " value-123 "})
        elif path == "/stall":
            time.sleep(60)
        else:
            self.send(404, b"not here")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = handle_any


def make_server(name, log_path, log_lock, context=None):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.name = name
    server.log_path = log_path
    server.log_lock = log_lock
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    lock = threading.Lock()
    tls = make_server("tls", args.log, lock, ctx)
    plain = make_server("plain", args.log, lock)

    print("PORTS %d %d" % (tls.server_address[1], plain.server_address[1]), flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
