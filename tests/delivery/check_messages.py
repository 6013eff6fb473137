#!/usr/bin/python3
"""Reads SMTP sessions recorded by tests/peers/smtp_recorder.py (the bytes a client sent) and
prints, as JSON, one entry per message handed over with DATA: the envelope, the decoded header
values and body, the longest line on the wire, and "error" when Python's email package with
email.policy.strict refuses the message. Used by the delivery engine's tests.

Usage: check_messages.py session-1.raw [session-2.raw ...]
"""
import email.parser
import email.policy
import json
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


def check(envelope, wire):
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
    except Exception as error:  # strict parsing raises on any defect
        entry["error"] = "%s: %s" % (type(error).__name__, error)
    return entry


def main():
    entries = []
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            raw = f.read()
        for envelope, wire in messages_of(raw):
            entry = check(envelope, wire)
            entry["session"] = path
            entries.append(entry)
    json.dump(entries, sys.stdout)


if __name__ == "__main__":
    main()
