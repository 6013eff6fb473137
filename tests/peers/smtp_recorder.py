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
  --starttls CERT KEY   offer STARTTLS with this certificate and key (PEM files); a session whose
                        handshake succeeded also writes session-N.tls with the protocol version
                        and the cipher ("TLSv1.3 TLS_AES_256_GCM_SHA384"); the .raw file holds
                        what the client sent, decrypted after the handshake
  --break-tls HOW       offer STARTTLS (with --starttls) but answer the command with 220 and then
                        "garbage" (once the client's first handshake message is in, bytes that
                        are no TLS record, then close), "close" (close at once) or "stall"
                        (read the handshake and never answer it)
  --refuse-ehlo         answer EHLO with 502, so the client has to fall back to HELO
"""
import argparse
import asyncio
import itertools
import os
import ssl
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

    def __init__(self, handler, options, tls_context):
        super().__init__(handler, hostname="recorder.example", tls_context=tls_context)
        self.options = options
        self.raw = bytearray()
        self.number = next(self.numbers)
        self.refused = False
        self.tls = None
        self.breaking = None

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
        self.note_tls()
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
        if self.options.refuse_ehlo and self.raw.upper().endswith(b"\r\n") and \
                self.raw.upper().split(b"\r\n")[-2].startswith(b"EHLO"):
            self.transport.write(b"502 5.5.2 Error: command not recognized\r\n")
            return
        if self.breaking == "stall":
            return
        if self.breaking:  # the client's first handshake message
            self.transport.write(b"this is no TLS record at all\r\n" * 4)
            self.transport.close()
            return
        if self.options.break_tls and self.raw.upper().endswith(b"STARTTLS\r\n"):
            self.transport.write(b"220 2.0.0 Ready to start TLS\r\n")
            if self.options.break_tls == "close":
                self.transport.close()
            else:
                self.breaking = self.options.break_tls
            return
        super().data_received(data)

    def note_tls(self):
        ssl_object = self.transport.get_extra_info("ssl_object") if self.transport else None
        if ssl_object is not None and self.tls is None:
            self.tls = "%s %s" % (ssl_object.version(), ssl_object.cipher()[0])

    def connection_lost(self, exc):
        if self.tls:
            with open(os.path.join(self.options.dir, "session-%d.tls" % self.number), "w") as out:
                out.write(self.tls + "\n")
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
    parser.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--break-tls", choices=["garbage", "close", "stall"])
    parser.add_argument("--refuse-ehlo", action="store_true")
    options = parser.parse_args()
    tls_context = None
    if options.starttls:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(*options.starttls)
    loop = asyncio.get_running_loop()
    handler = Handler(options.greylist, options.reject_rcpt, options.data_delay)
    server = await loop.create_server(lambda: RecordingSMTP(handler, options, tls_context), options.host,
                                      options.port)
    print("READY %d" % options.port, flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
