#!/usr/bin/python3
"""SMTP server for the delivery tests: accepts every message and keeps the exact bytes that
each client sent, one file per connection (session-N.raw in --dir, written when the
connection ends). With --drop-in-data it cuts the connection as soon as message bytes follow
the DATA command. Prints "READY <port>" once it listens on 127.0.0.1."""
import argparse
import asyncio
import itertools
import os
import sys

from aiosmtpd.smtp import SMTP


class AcceptAll:
    async def handle_DATA(self, server, session, envelope):
        return "250 OK"


class RecordingSMTP(SMTP):
    numbers = itertools.count(1)

    def __init__(self, handler, folder, drop_in_data):
        super().__init__(handler, hostname="recorder.example")
        self.folder = folder
        self.drop_in_data = drop_in_data
        self.raw = bytearray()
        self.number = next(self.numbers)

    def data_received(self, data):
        self.raw += data
        if self.drop_in_data:
            at = self.raw.find(b"\r\nDATA\r\n")
            if at >= 0 and len(self.raw) > at + len(b"\r\nDATA\r\n"):
                self.transport.abort()
                return
        super().data_received(data)

    def connection_lost(self, exc):
        path = os.path.join(self.folder, "session-%d.raw" % self.number)
        with open(path + ".tmp", "wb") as out:
            out.write(self.raw)
        os.replace(path + ".tmp", path)
        super().connection_lost(exc)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--drop-in-data", action="store_true")
    args = parser.parse_args()
    loop = asyncio.get_running_loop()
    handler = AcceptAll()
    server = await loop.create_server(
        lambda: RecordingSMTP(handler, args.dir, args.drop_in_data), "127.0.0.1", args.port)
    print("READY %d" % args.port, flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
