#!/usr/bin/python3
"""SMTP server for the delivery tests: accepts every message and keeps the exact bytes that
each client sent, one file per connection (session-N.raw in --dir, written when the
connection ends). Listens on --host (default 127.0.0.1) port --port and prints "READY <port>"
once it does.

Behaviours for the delivery engine's tests:
  --drop-in-data        cut the connection as soon as message bytes follow the DATA command
  --greylist            answer the first RCPT TO of each address with 451, later ones with 250
  --reject-rcpt ADDR    answer RCPT TO of ADDR with 550 (repeatable)
  --greeting TEXT       greet with TEXT (for example "421 4.3.2 Busy") instead of 220 and
                        close the connection after it unless TEXT starts with 220
  --keep-open-after-quit  answer QUIT with 221 but leave the connection open
  --data-delay SECONDS  wait this long before accepting each message (a slow server)
"""
import argparse
import asyncio
import itertools
import os
import sys

from aiosmtpd.smtp import SMTP


class Handler:
    def __init__(self, greylist, rejected, data_delay=0.0):
        self.data_delay = data_delay
        self.greylist = greylist
        self.rejected = set(a.lower() for a in rejected)
        self.seen = set()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        key = address.lower()
        if key in self.rejected:
            return "550 5.1.1 No such user here"
        if self.greylist and key not in self.seen:
            self.seen.add(key)
            return "451 4.7.1 Greylisted, please try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.data_delay:
            await asyncio.sleep(self.data_delay)
        return "250 OK"


class RecordingSMTP(SMTP):
    numbers = itertools.count(1)

    def __init__(self, handler, options):
        super().__init__(handler, hostname="recorder.example")
        self.options = options
        self.raw = bytearray()
        self.number = next(self.numbers)
        self.refused = False

    def connection_made(self, transport):
        greeting = self.options.greeting
        if greeting and not greeting.startswith("220"):
            self.refused = True
            self.transport = transport
            transport.write(greeting.encode("ascii") + b"\r\n")
            transport.close()
            return
        super().connection_made(transport)

    def data_received(self, data):
        self.raw += data
        if self.refused:
            return
        if self.options.drop_in_data:
            at = self.raw.find(b"\r\nDATA\r\n")
            if at >= 0 and len(self.raw) > at + len(b"\r\nDATA\r\n"):
                self.transport.abort()
                return
        if self.options.keep_open_after_quit and self.raw.endswith(b"QUIT\r\n"):
            self.transport.write(b"221 Bye, but this line stays open\r\n")
            return
        super().data_received(data)

    def connection_lost(self, exc):
        path = os.path.join(self.options.dir, "session-%d.raw" % self.number)
        with open(path + ".tmp", "wb") as out:
            out.write(self.raw)
        os.replace(path + ".tmp", path)
        if not self.refused:
            super().connection_lost(exc)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--drop-in-data", action="store_true")
    parser.add_argument("--greylist", action="store_true")
    parser.add_argument("--reject-rcpt", action="append", default=[])
    parser.add_argument("--greeting")
    parser.add_argument("--keep-open-after-quit", action="store_true")
    parser.add_argument("--data-delay", type=float, default=0.0)
    options = parser.parse_args()
    loop = asyncio.get_running_loop()
    handler = Handler(options.greylist, options.reject_rcpt, options.data_delay)
    server = await loop.create_server(lambda: RecordingSMTP(handler, options), options.host, options.port)
    print("READY %d" % options.port, flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
