#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Runs a command with a systemd journal socket of our own, and writes each datagram it
receives to RECORDS as KEY=VALUE lines, a blank line after each record.

Run as root in a private mount namespace, so that the tmpfs over /run/systemd is seen by the
command alone:  unshare -m --propagation private journal_socket.py RECORDS -- COMMAND...
With --refusing in place of RECORDS the socket is bound and closed again, so its file is there
and nobody listens, as journald leaves it when it stops: every record sent there is refused.
SIGTERM and SIGINT go on to the command; the exit status is the command's."""
import os
import signal
import socket
import struct
import subprocess
import sys
import threading


def fields(datagram):
    """The journal's native protocol: KEY=VALUE lines, or KEY, a 64-bit size and raw data."""
    found, at = [], 0
    while at < len(datagram):
        end = datagram.index(b"\n", at)
        line = datagram[at:end]
        if b"=" in line:
            found.append(line.decode("utf-8", "replace"))
            at = end + 1
        else:
            size = struct.unpack("<Q", datagram[end + 1:end + 9])[0]
            value = datagram[end + 9:end + 9 + size]
            found.append(line.decode() + "=" + value.decode("utf-8", "replace"))
            at = end + 9 + size + 1
    return found


def main():
    records, command = sys.argv[1], sys.argv[3:]
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/systemd"], check=True)
    os.mkdir("/run/systemd/journal")
    journal = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    journal.bind("/run/systemd/journal/socket")
    os.chmod("/run/systemd/journal/socket", 0o666)
    if records == "--refusing":
        journal.close()
    else:
        threading.Thread(target=receive, args=(journal, records), daemon=True).start()
    child = subprocess.Popen(command)
    for ending in (signal.SIGTERM, signal.SIGINT):
        signal.signal(ending, lambda number, _: child.send_signal(number))
    sys.exit(child.wait())


def receive(journal, records):
    """Writes each datagram the socket receives to RECORDS."""
    with open(records, "a", encoding="utf-8") as out:
        while True:
            out.write("\n".join(fields(journal.recv(1 << 20))) + "\n\n")
            out.flush()


if __name__ == "__main__":
    main()
