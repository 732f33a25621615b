#!/usr/bin/env python3
"""The update back end in front of the devserver: answers the update feed and the release
archive itself and forwards every other request to the devserver unchanged (redirects
included, so the browser sign-in still reaches the app's loopback port).

  feed_proxy.py <devserver URL> <port file> <feed file> <archive file> <policy file>

The feed file's JSON answers every "/updates/<target>/<arch>/<version>" request, the
archive file's bytes every "/dl/..." request, and the policy file's JSON, once it exists,
the update policy ("/updates/policy", the devserver's until then); each is read again at
every request, so the run can change them between calls. Each request's method and path is appended to
"<port file>.hits". The port is written to the port file once the server listens.
"""

from __future__ import annotations

import http.server
import os
import socket
import sys
import threading
import urllib.error
import urllib.parse
import urllib.request


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def _pump(source, sink: socket.socket) -> None:
    """Copies what `source` gives to `sink` until either side ends."""
    try:
        while True:
            data = source.read1(65536) if hasattr(source, "read1") else source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def main(argv: list[str]) -> int:
    upstream, port_file, feed_file, archive_file, policy_file = argv[1:6]
    opener = urllib.request.build_opener(_NoRedirect)
    address = urllib.parse.urlsplit(upstream)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args) -> None:
            pass

        def _reply(self, status: int, body: bytes, content_type: str) -> None:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def _any(self) -> None:
            length = int(self.headers.get("Content-Length") or 0)
            data = self.rfile.read(length) if length else None
            with open(port_file + ".hits", "a") as hits:
                hits.write(f"{self.command} {self.path}\n")
            if self.path.startswith("/updates/policy") and os.path.exists(policy_file):
                with open(policy_file, "rb") as policy:
                    return self._reply(200, policy.read(), "application/json")
            if self.path.startswith("/updates/") and not self.path.startswith("/updates/policy"):
                with open(feed_file, "rb") as feed:
                    return self._reply(200, feed.read(), "application/json")
            if self.headers.get("Upgrade", "").lower() == "websocket":
                return self._tunnel()
            if self.path.startswith("/dl/"):
                with open(archive_file, "rb") as archive:
                    return self._reply(200, archive.read(), "application/octet-stream")
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "content-length", "connection")}
            request = urllib.request.Request(upstream + self.path, data=data, method=self.command, headers=headers)
            try:
                answer = opener.open(request, timeout=60)
                status, body, answer_headers = answer.status, answer.read(), answer.headers
            except urllib.error.HTTPError as error:
                status, body, answer_headers = error.code, error.read(), error.headers
            self.send_response(status)
            for key, value in answer_headers.items():
                if key.lower() not in ("content-length", "transfer-encoding", "connection", "date", "server"):
                    self.send_header(key, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def _tunnel(self) -> None:
            up = socket.create_connection((address.hostname, address.port))
            head = f"{self.command} {self.path} HTTP/1.1\r\n"
            head += "".join(f"{key}: {value}\r\n" for key, value in self.headers.items()) + "\r\n"
            up.sendall(head.encode("latin-1"))
            back = threading.Thread(target=_pump, args=(up, self.connection), daemon=True)
            back.start()
            _pump(self.rfile, up)
            back.join()
            up.close()
            self.close_connection = True

        do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _any

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
