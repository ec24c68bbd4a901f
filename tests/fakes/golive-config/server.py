#!/usr/bin/env python3
"""A stand-in for the go-live configuration service, on loopback only.

Serves HTTPS with a certificate signed by a throw-away CA made with openssl in the working folder (or plain
HTTP with --plain). Each request path picks a canned reply; the body and Content-Type of every POST are
written to <folder>/<case>.body and <folder>/<case>.ctype. "/file/<name>" answers with <folder>/<name>.json.
Prints "PORT <n>" once it listens, then serves until stdin closes or it is killed.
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

ENCODERS = [
    {"type": "zoz_x264", "width": 1280, "height": 720, "framerate": {"numerator": 30, "denominator": 1},
     "settings": {"bitrate": 2500, "rate_control": "CBR"}},
    {"type": "zoz_x264", "width": 640, "height": 360, "framerate": {"numerator": 30, "denominator": 1},
     "settings": {"bitrate": 800, "rate_control": "CBR"}},
]
AUDIO = {"vozo": [{"codec": "aac", "track_id": 1, "channels": 2, "settings": {"bitrate": 160}}]}
ENDPOINTS = [
    {"protocol": "RTMP", "url_template": "rtmp://127.0.0.1:1/app/{stream_key}"},
    {"protocol": "RTMPS", "url_template": "rtmps://127.0.0.1:1/app/{stream_key}",
     "authentication": "endpoint-secret"},
]


def layout(status=None, encoders=ENCODERS):
    reply = {"meta": {"service": "IVS", "schema_version": "2024-06-04", "config_id": "cfg-42"},
             "ingest_endpoints": ENDPOINTS, "encoder_configurations": encoders, "audio_configurations": AUDIO}
    if status is not None:
        reply["status"] = status
    return json.dumps(reply)


CASES = {
    "success": (200, layout({"result": "success"})),
    "no-status": (200, layout()),
    "warning-encoders": (200, layout({"result": "warning"})),
    "warning-html": (200, layout({"result": "warning",
                                  "html_en_us": "<b>Heads up</b><img src=x onerror=alert(1)><script>bad()</script>"})),
    "warning-empty": (200, layout({"result": "warning"}, encoders=[])),
    "error": (200, layout({"result": "error", "html_en_us": "Key <i>rejected</i>"})),
    "error-nohtml": (200, layout({"result": "error"})),
    "unknown": (200, layout({"result": "surprise"})),
    "array": (200, "[]"),
    "not-json": (200, "this is not json"),
    "empty": (200, ""),
    "500": (500, "{}"),
}


def make_certs(folder):
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    # P-256 keys: quick to make for every start, where RSA keys took most of it.
    p256 = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1")
    run("req", "-x509", *p256, "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=tavix test CA")
    run("req", *p256, "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=localhost")
    with open(os.path.join(folder, "san.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "san.ext")


class Handler(BaseHTTPRequestHandler):
    folder = "."

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        case = self.path.strip("/").split("?")[0]
        name = case.replace("/", "_")
        with open(os.path.join(self.folder, name + ".body"), "wb") as f:
            f.write(body)
        with open(os.path.join(self.folder, name + ".ctype"), "w") as f:
            f.write(self.headers.get("Content-Type") or "")

        if case == "slow":
            time.sleep(6)
            code, reply = CASES["success"]
        elif case.startswith("file/"):
            try:
                with open(os.path.join(self.folder, case[5:] + ".json")) as f:
                    code, reply = 200, f.read()
            except OSError:
                code, reply = 404, "{}"
        else:
            code, reply = CASES.get(case, (404, "{}"))

        data = reply.encode()
        try:
            self.send_response(code)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--plain", action="store_true")
    args = parser.parse_args()

    Handler.folder = args.folder
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if not args.plain:
        make_certs(args.folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.folder, "server.pem"), os.path.join(args.folder, "server.key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)

    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
