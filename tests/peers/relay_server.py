#!/usr/bin/python3
"""SMTP server standing in for a user's own mail server in the relay tests (aiosmtpd). Listens on
127.0.0.1 port --port and prints "READY <port>" once it does. Accepts every message unless told
otherwise. Writes to --dir:
  session-N.raw   the bytes the client sent on connection N, in clear (after TLS is taken
                  off), written when the connection ends: tests/delivery/check_messages.py reads it
  events.log      one line per event, as it happens: "open N", "close N", "tls N" (STARTTLS
                  done), "auth N <mechanism> <user>", "message N <from> <to>"

Options:
  --starttls CERT KEY     offer STARTTLS with this certificate chain and key (PEM)
  --implicit-tls CERT KEY speak TLS from the first byte (SMTPS)
  --auth USER:PASSWORD    require a login with these credentials before MAIL FROM
  --mechanisms LIST       the login mechanisms offered, comma-separated (default LOGIN,PLAIN)
  --auth-in-clear         offer the login on a connection without TLS too
  --refuse-ehlo           answer EHLO with 502, so that the client has to say HELO
  --reject-rcpt ADDR      answer RCPT TO of ADDR with 550 (repeatable)
  --tempfail-rcpt ADDR    answer RCPT TO of ADDR with 451 (repeatable)
  --drop-at-rcpt ADDR     cut the connection when RCPT TO of ADDR arrives (repeatable)
  --data-delay SECONDS    wait this long before answering the end of each message
"""
import argparse
import asyncio
import itertools
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Log:
    def __init__(self, folder):
        self.file = open(os.path.join(folder, "events.log"), "a", buffering=1)

    def write(self, text):
        self.file.write(text + "\n")
        self.file.flush()


class Handler:
    def __init__(self, options, log):
        self.options = options
        self.log = log
        self.rejected = set(a.lower() for a in options.reject_rcpt)
        self.tempfailed = set(a.lower() for a in options.tempfail_rcpt)
        self.dropped = set(a.lower() for a in options.drop_at_rcpt)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        key = address.lower()
        if key in self.dropped:
            server.transport.abort()
            return "421 4.3.0 Closing"
        if key in self.rejected:
            return "550 5.1.1 No such user here"
        if key in self.tempfailed:
            return "451 4.3.0 Mailbox busy, try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.options.data_delay:
            await asyncio.sleep(self.options.data_delay)
        self.log.write("message %d %s %s" % (server.number, envelope.mail_from, ",".join(envelope.rcpt_tos)))
        return "250 OK queued"


class RelaySMTP(SMTP):
    numbers = itertools.count(1)

    def __init__(self, handler, options, log, **kwargs):
        super().__init__(handler, hostname="relay.example", **kwargs)
        self.options = options
        self.log = log
        self.raw = bytearray()
        self.number = next(self.numbers)
        self.opened = False

    def connection_made(self, transport):
        if not self.opened:
            self.opened = True
            self.log.write("open %d" % self.number)
        super().connection_made(transport)

    def data_received(self, data):
        self.raw += data
        super().data_received(data)

    def connection_lost(self, exc):
        path = os.path.join(self.options.dir, "session-%d.raw" % self.number)
        with open(path + ".tmp", "wb") as out:
            out.write(self.raw)
        os.replace(path + ".tmp", path)
        self.log.write("close %d" % self.number)
        super().connection_lost(exc)

    async def smtp_EHLO(self, hostname):
        if self.options.refuse_ehlo:
            await self.push("502 5.5.1 EHLO not implemented here")
            return
        await super().smtp_EHLO(hostname)

    async def smtp_STARTTLS(self, arg):
        await super().smtp_STARTTLS(arg)
        self.log.write("tls %d" % self.number)


def tls_context(cert, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--implicit-tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--auth")
    parser.add_argument("--mechanisms", default="LOGIN,PLAIN")
    parser.add_argument("--auth-in-clear", action="store_true")
    parser.add_argument("--refuse-ehlo", action="store_true")
    parser.add_argument("--reject-rcpt", action="append", default=[])
    parser.add_argument("--tempfail-rcpt", action="append", default=[])
    parser.add_argument("--drop-at-rcpt", action="append", default=[])
    parser.add_argument("--data-delay", type=float, default=0)
    options = parser.parse_args()
    log = Log(options.dir)
    handler = Handler(options, log)

    kwargs = {}
    if options.starttls:
        kwargs["tls_context"] = tls_context(*options.starttls)
    if options.auth:
        user, password = options.auth.split(":", 1)
        offered = set(m.strip().upper() for m in options.mechanisms.split(","))

        def authenticator(server, session, envelope, mechanism, auth_data):
            ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
                  and auth_data.password.decode() == password)
            if ok:
                log.write("auth %d %s %s" % (server.number, mechanism, user))
            return AuthResult(success=ok, handled=False)

        kwargs["authenticator"] = authenticator
        kwargs["auth_required"] = True
        kwargs["auth_require_tls"] = not (options.auth_in_clear or options.implicit_tls)
        kwargs["auth_exclude_mechanism"] = [m for m in ("LOGIN", "PLAIN") if m not in offered]

    server_tls = tls_context(*options.implicit_tls) if options.implicit_tls else None
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: RelaySMTP(handler, options, log, **kwargs), "127.0.0.1",
                                      options.port, ssl=server_tls)
    print("READY %d" % options.port, flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
