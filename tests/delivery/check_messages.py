#!/usr/bin/python3
"""Reads SMTP sessions recorded by tests/peers/smtp_recorder.py (the bytes a client sent) and
prints, as JSON, one entry per message handed over with DATA: the envelope, the decoded header
values and body (the first text part), every leaf part ("parts": type and decoded text), the
longest line on the wire, "error" when Python's email package with email.policy.strict refuses
the message, "dkim" (python3-dkim's verdict: "pass", "fail", or "none" without keys) and "tls"
(the recorder's session-N.tls note: protocol and cipher, or null when the session was in
clear). Used by the delivery engine's tests.

Usage: check_messages.py [--dkim NAME=PUBLICKEY ...] session-1.raw [session-2.raw ...]
  NAME is the DNS name of a key (selector._domainkey.domain), PUBLICKEY its base64 p= value.
"""
import email.parser
import email.policy
import json
import os
import sys


def messages_of(raw):
    """Yields (envelope, wire lines of the message) for each DATA ... "." of a session."""
    lines = raw.split(b"\r\n")
    sender, recipients, i = None, [], 0
    while i < len(lines):
        line = lines[i]
        upper = line.upper()
        if upper.startswith(b"MAIL FROM:"):
            sender, recipients = line[10:].decode("latin-1"), []
        elif upper.startswith(b"RCPT TO:"):
            recipients.append(line[8:].decode("latin-1"))
        elif upper == b"DATA":
            body, i = [], i + 1
            while i < len(lines) and lines[i] != b".":
                body.append(lines[i])
                i += 1
            if i < len(lines):
                yield {"from": sender, "to": recipients}, body
        i += 1


def dkim_verdict(data, keys):
    if not keys:
        return "none"
    import dkim

    def dnsfunc(name, timeout=5):
        name = name.decode() if isinstance(name, bytes) else name
        key = keys.get(name.rstrip("."))
        return ("v=DKIM1; k=rsa; p=" + key).encode() if key else b""

    try:
        return "pass" if dkim.verify(data, dnsfunc=dnsfunc) else "fail"
    except Exception:
        return "fail"


def check(envelope, wire, keys):
    entry = dict(envelope)
    entry["longest_line"] = max((len(l) for l in wire), default=0)
    unstuffed = [l[1:] if l.startswith(b".") else l for l in wire]
    data = b"\n".join(unstuffed) + b"\n"
    try:
        message = email.parser.BytesParser(policy=email.policy.strict).parsebytes(data)
        entry["headers"] = {name: str(value) for name, value in message.items()}
        part = message if not message.is_multipart() else next(
            p for p in message.walk() if p.get_content_maintype() == "text")
        entry["body"] = part.get_content()
        entry["content_type"] = message.get_content_type()
        entry["parts"] = [{"type": p.get_content_type(), "text": p.get_content()}
                          for p in message.walk() if not p.is_multipart()]
    except Exception as error:  # strict parsing raises on any defect
        entry["error"] = "%s: %s" % (type(error).__name__, error)
    entry["dkim"] = dkim_verdict(b"\r\n".join(unstuffed) + b"\r\n", keys)
    return entry


def main():
    args = sys.argv[1:]
    keys = {}
    while args and args[0] == "--dkim":
        name, _, key = args[1].partition("=")
        keys[name] = key
        args = args[2:]
    entries = []
    for path in args:
        with open(path, "rb") as f:
            raw = f.read()
        note = path[:-len(".raw")] + ".tls" if path.endswith(".raw") else None
        tls = None
        if note and os.path.exists(note):
            with open(note) as f:
                tls = f.read().strip()
        for envelope, wire in messages_of(raw):
            entry = check(envelope, wire, keys)
            entry["session"] = path
            entry["tls"] = tls
            entries.append(entry)
    json.dump(entries, sys.stdout)


if __name__ == "__main__":
    main()
