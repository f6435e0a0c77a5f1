#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Sends COUNT calls of METHOD(u RELAY) to a panel on one bus connection, as a busy script
would: one every GAP milliseconds, whatever the replies, so that calls keep arriving while
others wait for theirs. Once AFTER replies have come, sends SIGTERM to PID, and goes on
sending. Then reads until every call is answered or DEADLINE seconds pass, and prints one line
per outcome, "ok N", "<error name> N" and "unanswered N".

    pipelined_calls.py ADDRESS PID METHOD RELAY COUNT GAP AFTER DEADLINE

Speaks the bus's wire protocol itself (little-endian, EXTERNAL authentication), so that it
needs nothing beyond Python."""
import collections
import os
import select
import signal
import socket
import struct
import sys
import threading
import time


class Writer:
    def __init__(self):
        self.data = bytearray()

    def align(self, size):
        self.data += b"\0" * (-len(self.data) % size)

    def byte(self, value):
        self.data.append(value)

    def uint32(self, value):
        self.align(4)
        self.data += struct.pack("<I", value)

    def string(self, text):
        encoded = text.encode()
        self.uint32(len(encoded))
        self.data += encoded + b"\0"

    def signature(self, text):
        encoded = text.encode()
        self.byte(len(encoded))
        self.data += encoded + b"\0"


def method_call(serial, destination, path, interface, member, signature="", body=b""):
    fields = [(1, "o", path), (2, "s", interface), (3, "s", member), (6, "s", destination)]
    if signature:
        fields.append((8, "g", signature))
    out = Writer()
    out.data += b"l\x01\x00\x01"
    out.uint32(len(body))
    out.uint32(serial)
    out.uint32(0)  # the fields' length, filled in below
    start = len(out.data)
    for code, kind, value in fields:
        out.align(8)
        out.byte(code)
        out.signature(kind)
        if kind == "g":
            out.signature(value)
        else:
            out.string(value)
    struct.pack_into("<I", out.data, 12, len(out.data) - start)
    out.align(8)
    return bytes(out.data) + body


def header_fields(message, end):
    """The header fields this client reads: 4 (error name) and 5 (reply serial)."""
    found, at = {}, 16
    while at < end:
        at += -at % 8
        code, size = message[at], message[at + 1]
        kind = message[at + 2:at + 2 + size].decode()
        at += 3 + size
        if kind in ("s", "o"):
            at += -at % 4
            length = struct.unpack_from("<I", message, at)[0]
            found[code] = message[at + 4:at + 4 + length].decode()
            at += 4 + length + 1
        elif kind == "g":
            length = message[at]
            found[code] = message[at + 1:at + 1 + length].decode()
            at += 1 + length + 1
        elif kind == "u":
            at += -at % 4
            found[code] = struct.unpack_from("<I", message, at)[0]
            at += 4
        else:
            raise ValueError("unexpected header field type " + kind)
    return found


def messages(connection, deadline):
    """Each message that arrives, as (type, fields), until the deadline or the connection ends."""
    buffer = b""
    while True:
        while len(buffer) >= 16:
            body, fields_length = struct.unpack_from("<I", buffer, 4)[0], struct.unpack_from(
                "<I", buffer, 12)[0]
            header = 16 + fields_length + (-(16 + fields_length) % 8)
            if len(buffer) < header + body:
                break
            yield buffer[1], header_fields(buffer, 16 + fields_length)
            buffer = buffer[header + body:]
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([connection], [], [], left)[0]:
            return
        chunk = connection.recv(1 << 16)
        if not chunk:
            return
        buffer += chunk


def main():
    address, pid, method, relay, count, gap, after, deadline = sys.argv[1:9]
    pid, relay, count, gap, after = int(pid), int(relay), int(count), float(gap), int(after)
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.connect(address.split("path=", 1)[1].split(",")[0])
    connection.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
    if not connection.recv(4096).startswith(b"OK"):
        raise SystemExit("the bus refused us")
    connection.sendall(b"BEGIN\r\n")
    connection.sendall(method_call(1, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "Hello"))
    panel = "org.tolvik.Panel.instance%d" % pid
    calls = [
        method_call(serial, panel, "/org/tolvik/Panel", "org.tolvik.Panel1", method, "u",
                    struct.pack("<I", relay)) for serial in range(2, count + 2)
    ]

    def send():
        for call in calls:
            connection.sendall(call)
            time.sleep(gap / 1000)

    threading.Thread(target=send, daemon=True).start()

    outcomes, answered = collections.Counter(), set()
    for kind, fields in messages(connection, time.monotonic() + float(deadline)):
        serial = fields.get(5)
        if kind not in (2, 3) or serial is None or serial < 2:
            continue
        answered.add(serial)
        outcomes["ok" if kind == 2 else fields.get(4, "error")] += 1
        if len(answered) == after:
            os.kill(pid, signal.SIGTERM)
        if len(answered) == count:
            break
    outcomes["unanswered"] = count - len(answered)
    for outcome, number in sorted(outcomes.items()):
        print(outcome, number)


if __name__ == "__main__":
    main()
