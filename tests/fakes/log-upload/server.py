#!/usr/bin/env python3
"""Local stand-in for the log-upload service, plain HTTP on a free loopback port.

POST /upload   answers 200 {"url": "https://logs.invalid/<n>"} (n counts uploads from 1)
POST /nourl    answers 200 with JSON that has no "url" member
POST /notjson  answers 200 with a body that is not JSON
POST /error    answers 500
Any other path answers 404.

Each upload is appended to --log as one JSON line: path, content type and body.
The chosen port is printed on stdout as "PORT <n>". The server stops when stdin closes.
"""
import argparse
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    lock = threading.Lock()
    count = 0
    log_path = None

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        with Handler.lock:
            Handler.count += 1
            n = Handler.count
            if Handler.log_path:
                with open(Handler.log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps({"path": self.path,
                                          "content_type": self.headers.get("Content-Type", ""),
                                          "body": body}) + "\n")
        if self.path == "/upload":
            self.reply(200, json.dumps({"url": "https://logs.invalid/%d" % n}))
        elif self.path == "/nourl":
            self.reply(200, json.dumps({"status": "stored"}))
        elif self.path == "/notjson":
            self.reply(200, "stored")
        elif self.path == "/error":
            self.reply(500, json.dumps({"error": "server failure"}))
        else:
            self.reply(404, "{}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", default=None)
    args = parser.parse_args()
    Handler.log_path = args.log

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
