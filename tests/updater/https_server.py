"""The update service for tests: files of a folder over HTTPS on 127.0.0.1, or an HTTP
CONNECT proxy. Prints the port it listens on, then serves until it is ended.

  https_server.py serve <folder> <cert.pem> <key.pem> <log>
  https_server.py proxy <log>

A file "<name>.stall" beside <name> makes the server send the headers and a few bytes of
<name>, then go quiet. Every request is appended to <log> as "METHOD path".
"""
import http.server
import select
import socket
import ssl
import sys
import threading
import time


def log_line(path, text):
    with open(path, "a") as f:
        f.write(text + "\n")


class Files(http.server.BaseHTTPRequestHandler):
    folder = ""
    log = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        log_line(self.log, "GET " + self.path)
        name = self.folder + self.path.split("?")[0]
        if name.endswith("/"):
            name += "index.html"
        try:
            with open(name, "rb") as f:
                body = f.read()
        except OSError:
            self.send_error(404)
            return
        stall = False
        try:
            open(name + ".stall").close()
            stall = True
        except OSError:
            pass
        self.send_response(200)
        self.send_header("Content-Length", str(len(body) + (1000000 if stall else 0)))
        self.end_headers()
        if stall:
            self.wfile.write(body[:10])
            self.wfile.flush()
            time.sleep(60)
            return
        self.wfile.write(body)


class Proxy(http.server.BaseHTTPRequestHandler):
    log = ""

    def log_message(self, *args):
        pass

    def do_CONNECT(self):
        log_line(self.log, "CONNECT " + self.path)
        host, port = self.path.rsplit(":", 1)
        upstream = socket.create_connection((host, int(port)))
        self.send_response(200, "Connection established")
        self.end_headers()
        sockets = [self.connection, upstream]
        while True:
            readable, _, _ = select.select(sockets, [], [], 30)
            if not readable:
                break
            for s in readable:
                data = s.recv(65536)
                if not data:
                    upstream.close()
                    return
                (upstream if s is self.connection else self.connection).sendall(data)


def main():
    mode = sys.argv[1]
    if mode == "serve":
        Files.folder, cert, key, Files.log = sys.argv[2:6]
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Files)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    else:
        Proxy.log = sys.argv[2]
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
