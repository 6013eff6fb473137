#!/usr/bin/python3
"""Scripted DNS responder for the delivery tests: listens on UDP 127.0.0.1:--port. Each query
received is appended as one hex line to --log. Prints "READY <port>" once it listens.

--script s.json: answers the N-th query with the N-th entry of the script, a list of lists of
hex datagrams, each sent as is except that "{id}" in the hex is replaced by the query's
identifier. Queries beyond the script get no answer.

--zone z.json: answers by question, whatever the order queries come in. The zone maps
"name TYPE" (lower case, no final dot; TYPE is MX, A, AAAA, ...) to
{"rcode": n, "answers": [record, ...], "silent": true}; all keys are optional (rcode 0, no
answers, answered). A record is [owner, "MX", preference, exchange], [owner, "CNAME", target],
[owner, "A", "dotted"] or [owner, "AAAA", "text"]; records go out in the order listed, with
TTL 300 and no name compression. A question the zone does not hold gets rcode 3 (no such name).
"""
import argparse
import json
import socket
import struct

TYPES = {"A": 1, "CNAME": 5, "MX": 15, "AAAA": 28}
NAMES = {value: key for key, value in TYPES.items()}


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\0"


def decode_question(query):
    pos, labels = 12, []
    while query[pos] != 0:
        length = query[pos]
        labels.append(query[pos + 1:pos + 1 + length].decode("ascii", "replace"))
        pos += 1 + length
    qtype, qclass = struct.unpack("!HH", query[pos + 1:pos + 5])
    return ".".join(labels), qtype, query[12:pos + 5]


def encode_record(record):
    owner, rtype = record[0], record[1]
    if rtype == "MX":
        data = struct.pack("!H", record[2]) + encode_name(record[3])
    elif rtype == "CNAME":
        data = encode_name(record[2])
    elif rtype == "A":
        data = socket.inet_pton(socket.AF_INET, record[2])
    elif rtype == "AAAA":
        data = socket.inet_pton(socket.AF_INET6, record[2])
    else:
        raise ValueError(rtype)
    return encode_name(owner) + struct.pack("!HHIH", TYPES[rtype], 1, 300, len(data)) + data


def zone_answer(zone, query):
    name, qtype, question = decode_question(query)
    entry = zone.get("%s %s" % (name.lower().rstrip("."), NAMES.get(qtype, str(qtype))))
    if entry is None:
        entry = {"rcode": 3}
    if entry.get("silent"):
        return None
    answers = entry.get("answers", [])
    flags = 0x8180 | entry.get("rcode", 0)
    header = query[:2] + struct.pack("!HHHHH", flags, 1, len(answers), 0, 0)
    return header + question + b"".join(encode_record(r) for r in answers)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--script")
    parser.add_argument("--zone")
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    script, zone = [], None
    if args.script:
        with open(args.script) as f:
            script = json.load(f)
    if args.zone:
        with open(args.zone) as f:
            zone = json.load(f)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", args.port))
    print("READY %d" % args.port, flush=True)
    for number in range(1 << 30):
        query, peer = sock.recvfrom(4096)
        with open(args.log, "a") as log:
            log.write(query.hex() + "\n")
        if zone is not None:
            try:
                answer = zone_answer(zone, query)
            except (ValueError, KeyError, IndexError, TypeError, struct.error) as error:
                print("bad zone entry or query: %r" % error, flush=True)
                continue
            if answer is not None:
                sock.sendto(answer, peer)
            continue
        if number >= len(script):
            continue
        query_id = query[:2].hex()
        for datagram in script[number]:
            sock.sendto(bytes.fromhex(datagram.replace("{id}", query_id)), peer)


if __name__ == "__main__":
    main()
