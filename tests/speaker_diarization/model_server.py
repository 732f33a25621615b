# A loopback HTTP server of stand-in model files for the download script's test:
# GET /<name> answers the file <name> of the folder, GET /cut/<name> announces
# the whole file but sends half of it and closes (a transfer that breaks off).
# Prints its port on the first line of standard output and appends each
# request's path to the log file.
#
#   python3 model_server.py <folder> <log file>
import http.server
import os
import sys

folder, log = sys.argv[1], sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        cut = self.path.startswith("/cut/")
        name = os.path.basename(self.path[len("/cut/"):] if cut else self.path)
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2] if cut else data)
        if cut:
            self.close_connection = True

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
