#!/usr/bin/python3
"""TLS echo server for the tests of the TLS socket. Listens on 127.0.0.1 port --port and prints
"READY <port>" once it does. Each connection is read in clear up to "STARTTLS\\r\\n", which is
answered with "GO\\r\\n"; then, by --mode:
  echo      (default) the TLS handshake as the server, with --cert and --key (PEM files), then
            every byte received is sent back until the client closes
  garbage   once the client's first handshake message is in, bytes that are no TLS record,
            then the connection is closed
  close     once the client's first handshake message is in, the connection is closed
Every connection leaves conn-N.wire in --dir: the exact bytes the client sent (cipher text after
the STARTTLS line), and, when the handshake succeeded, conn-N.tls with the protocol version.
"""
import argparse
import itertools
import os
import socket
import socketserver
import ssl
import sys
import threading

numbers = itertools.count(1)
numbers_lock = threading.Lock()


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        with numbers_lock:
            self.number = next(numbers)
        self.wire = bytearray()
        try:
            self.serve()
        finally:
            base = os.path.join(options.dir, "conn-%d" % self.number)
            with open(base + ".wire.tmp", "wb") as out:
                out.write(self.wire)
            os.replace(base + ".wire.tmp", base + ".wire")

    def receive(self):
        data = self.request.recv(65536)
        self.wire += data
        return data

    def serve(self):
        clear = b""
        while b"STARTTLS\r\n" not in clear:
            data = self.receive()
            if not data:
                return
            clear += data
        self.request.sendall(b"GO\r\n")
        if options.mode in ("garbage", "close"):
            self.receive()  # the client's first handshake message
            if options.mode == "garbage":
                self.request.sendall(b"this is no TLS record at all\r\n" * 4)
            return
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(incoming, outgoing, server_side=True)

        def flush():
            data = outgoing.read()
            if data:
                self.request.sendall(data)

        while True:
            try:
                tls.do_handshake()
                flush()
                break
            except ssl.SSLWantReadError:
                flush()
                data = self.receive()
                if not data:
                    return
                incoming.write(data)
        with open(os.path.join(options.dir, "conn-%d.tls" % self.number), "w") as out:
            out.write(tls.version() + "\n")
        while True:
            try:
                data = tls.read(65536)
                if not data:
                    return
                tls.write(data)
                flush()
            except ssl.SSLWantReadError:
                flush()
                data = self.receive()
                if not data:
                    return
                incoming.write(data)
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                flush()
                return


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mode", choices=["echo", "garbage", "close"], default="echo")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    options = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if options.mode == "echo":
        context.load_cert_chain(options.cert, options.key)
    with Server(("127.0.0.1", options.port), Handler) as server:
        print("READY %d" % options.port, flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            sys.exit(0)
