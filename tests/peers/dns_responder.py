#!/usr/bin/python3
"""Scripted DNS responder for the delivery tests: listens on UDP 127.0.0.1:--port and answers
the N-th query with the N-th entry of the JSON script (--script): a list of lists of hex
datagrams, each sent as is except that "{id}" in the hex is replaced by the query's identifier.
Queries beyond the script get no answer. Each query received is appended as one hex line to
--log. Prints "READY <port>" once it listens."""
import argparse
import json
import socket


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    with open(args.script) as f:
        script = json.load(f)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", args.port))
    print("READY %d" % args.port, flush=True)
    for number in range(1 << 30):
        query, peer = sock.recvfrom(4096)
        with open(args.log, "a") as log:
            log.write(query.hex() + "\n")
        if number >= len(script):
            continue
        query_id = query[:2].hex()
        for datagram in script[number]:
            sock.sendto(bytes.fromhex(datagram.replace("{id}", query_id)), peer)


if __name__ == "__main__":
    main()
