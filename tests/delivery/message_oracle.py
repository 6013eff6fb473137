#!/usr/bin/python3
"""What Python's email package makes of the messages and encoded texts our builder writes.
Run with Debian's /usr/bin/python3 (python3-dkim). Every value is printed as hex of its
Latin-1 bytes, so the C++ tests compare octets.

  message_oracle.py messages [--dkim NAME=PUBLICKEY] FILE...
      Parses each message file with email.policy.strict and prints a block per file:
        message <file>
        defects <hex>         defects of the message, its parts and its headers ("; " between)
        header.<name> <hex>   each header's decoded value, name lower-cased (repeated names: last)
        from.name / from.address / to.name / to.address <hex>
        from.name.rfc2047 / to.name.rfc2047 <hex>   the name by email.header when it holds
                              encoded words (see "decode ... name" below)
        part.<n>.type / .charset / .cte / .text <hex>   each leaf part (n from 0), text decoded
        longest <n>           the longest line, in octets without CR LF
        dkim pass|fail|none   python3-dkim's verdict; NAME is the DNS name of the key
                              (selector._domainkey.domain), PUBLICKEY its base64 p= value
      A message that cannot be parsed at all gives "error <hex>" instead of the values.

  message_oracle.py decode FILE
      Each line of FILE is "<kind> <hex>": the hex of what we wrote. Prints one line per input
      line, "<hex> <hex>" with the text two decoders give back, or "error <hex of message>":
        qp       a quoted-printable body (lines joined with CR LF): quopri (binascii underneath)
                 and the pure-Python email.quoprimime; lines come back joined with LF
        subject  a folded "Subject:" field: email.policy.strict, email.header.decode_header
        name     a folded "From:" field: the display name by email.policy.strict, and by
                 email.header when it holds encoded words (headerregistry keeps the blank
                 between two adjacent encoded words of a phrase; RFC 2047 drops it)
"""
import email
import email.header
import email.parser
import email.policy
import email.quoprimime
import quopri
import sys


def hexof(text):
    if isinstance(text, bytes):
        return text.hex()
    return text.encode("latin-1", errors="replace").hex()


def rfc2047_name(raw, address):
    """The display name as email.header decodes it when it holds encoded words (joining
    adjacent encoded words as RFC 2047 section 6.2 says), else as email.headerregistry reads it."""
    phrase = raw[:raw.rfind("<")].replace("\r\n", "").replace("\n", "").strip() if "<" in raw else ""
    if "=?" not in phrase:
        return address.display_name
    return str(email.header.make_header(email.header.decode_header(phrase)))


def message_report(path, keys):
    out = ["message " + path]
    with open(path, "rb") as f:
        raw = f.read()
    try:
        msg = email.parser.BytesParser(policy=email.policy.strict).parsebytes(raw)
        defects = []
        values = []
        for part in msg.walk():
            defects += [type(d).__name__ for d in part.defects]
            for name, value in part.items():
                defects += ["%s: %s" % (name, type(d).__name__) for d in value.defects]
        for name, value in msg.items():
            values.append("header.%s %s" % (name.lower(), hexof(str(value))))
        raw_values = {name.lower(): value for name, value in msg.raw_items()}
        for role in ("from", "to"):
            header = msg[role]
            if header is not None and len(header.addresses) == 1:
                address = header.addresses[0]
                values.append("%s.name %s" % (role, hexof(address.display_name)))
                values.append("%s.name.rfc2047 %s" % (role, hexof(rfc2047_name(raw_values[role], address))))
                values.append("%s.address %s" % (role, hexof(address.addr_spec)))
        leaves = [p for p in msg.walk() if not p.is_multipart()]
        for n, part in enumerate(leaves):
            values.append("part.%d.type %s" % (n, hexof(part.get_content_type())))
            values.append("part.%d.charset %s" % (n, hexof(part.get_content_charset() or "")))
            values.append("part.%d.cte %s" % (n, hexof(part.get("Content-Transfer-Encoding", ""))))
            values.append("part.%d.text %s" % (n, hexof(part.get_content())))
        out.append("defects " + hexof("; ".join(defects)))
        out += values
    except Exception as error:  # email.policy.strict raises on the first defect it meets
        out.append("error " + hexof("%s: %s" % (type(error).__name__, error)))
    out.append("longest %d" % max((len(line) for line in raw.split(b"\r\n")), default=0))
    if keys:
        import dkim

        def dnsfunc(name, timeout=5):
            name = name.decode() if isinstance(name, bytes) else name
            key = keys.get(name.rstrip("."))
            return ("v=DKIM1; k=rsa; p=" + key).encode() if key else b""

        try:
            verdict = "pass" if dkim.verify(raw, dnsfunc=dnsfunc) else "fail"
        except Exception:
            verdict = "fail"
        out.append("dkim " + verdict)
    else:
        out.append("dkim none")
    return out


def decode_line(kind, data):
    if kind == "qp":
        # Our lines never hold CR, so every CR LF the decoders keep is a hard line break.
        pure = email.quoprimime.decode(data.decode("ascii")).encode("latin-1")
        return [quopri.decodestring(data).replace(b"\r\n", b"\n"), pure.replace(b"\r\n", b"\n")]
    msg = email.parser.BytesParser(policy=email.policy.strict).parsebytes(data + b"\r\n\r\n")
    if kind == "subject":
        modern = str(msg["subject"])
        unfolded = data[len(b"Subject:"):].decode("ascii").replace("\r\n", "")
        legacy = str(email.header.make_header(email.header.decode_header(unfolded[1:] if unfolded[:1] == " " else unfolded)))
        return [modern, legacy]
    if kind == "name":
        addresses = msg["from"].addresses
        if msg["from"].defects:
            raise ValueError("; ".join(type(d).__name__ for d in msg["from"].defects))
        phrase = data[len(b"From:"):data.rindex(b"<")].decode("ascii").replace("\r\n", "").strip()
        if "=?" not in phrase:
            return [addresses[0].display_name, addresses[0].display_name]
        return [addresses[0].display_name, str(email.header.make_header(email.header.decode_header(phrase)))]
    raise ValueError("unknown kind " + kind)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "messages":
        args = sys.argv[2:]
        keys = {}
        while args and args[0] == "--dkim":
            name, _, key = args[1].partition("=")
            keys[name] = key
            args = args[2:]
        for path in args:
            print("\n".join(message_report(path, keys)))
        return 0
    if len(sys.argv) == 3 and sys.argv[1] == "decode":
        with open(sys.argv[2]) as f:
            for line in f:
                kind, _, data = line.strip().partition(" ")
                try:
                    print(" ".join(hexof(v) for v in decode_line(kind, bytes.fromhex(data))))
                except Exception as error:
                    print("error " + hexof("%s: %s" % (type(error).__name__, error)))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
