#!/usr/bin/python3
"""scripts/trial-server the way README.md describes it: started on a port with a folder, sent
messages with Python's smtplib, one file and one printed line per message, stopped with Ctrl+C
(SIGINT); a restart in the same folder keeps the earlier messages; a port in use is reported."""
import os
import signal
import smtplib
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from email.message import EmailMessage

SOURCE_DIR = os.environ.get("QC_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "trial-server")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TrialServer:
    def __init__(self, port, folder):
        self.process = subprocess.Popen([SCRIPT, "--port", str(port), "--dir", folder],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, encoding="utf-8")

    def line(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.process.stdout.readline()
            if text:
                return text.rstrip("\n")
            if self.process.poll() is not None:
                break
        raise AssertionError("trial-server printed nothing more")

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        rest = self.process.communicate(timeout=20)[0]
        return self.process.returncode, rest

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


def release(subject, to):
    message = EmailMessage()
    message["From"] = "press@larkspur.example"
    message["To"] = to
    message["Subject"] = subject
    message.set_content("Quillcast launches today.\n", charset="iso-8859-1")
    return message


class TrialServerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.mail = os.path.join(self.folder.name, "trial-mail")
        self.port = free_port()
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.kill()
        self.folder.cleanup()

    def start(self):
        server = TrialServer(self.port, self.mail)
        self.servers.append(server)
        first = server.line()
        self.assertEqual(first, "trial-server: listening on 127.0.0.1:%d, keeping messages in %s "
                                "(Ctrl+C stops)" % (self.port, self.mail))
        return server

    def send(self, message, recipients):
        with smtplib.SMTP("127.0.0.1", self.port, timeout=20) as smtp:
            refused = smtp.send_message(message, to_addrs=recipients)
        self.assertEqual(refused, {})
        return message.as_bytes()

    def test_each_message_is_a_file_and_a_line(self):
        server = self.start()
        sent = self.send(release("Launch d\xe9j\xe0 vu", "desk@news.example"),
                         ["desk@news.example", "tips@radio.example"])
        line = server.line()
        self.assertRegex(line, r"^00001 \d\d:\d\d:\d\d from <press@larkspur.example> to "
                               r"<desk@news.example>, <tips@radio.example> "
                               r"subject \"Launch d\xe9j\xe0 vu\" -> (.*)$")
        path = line.rsplit(" -> ", 1)[1]
        self.assertEqual(path, os.path.join(self.mail, "00001.eml"))
        with open(path, "rb") as f:
            kept = f.read()
        # The message as it crossed the wire: smtplib sends CR LF line ends.
        self.assertEqual(kept.replace(b"\r\n", b"\n"), sent.replace(b"\r\n", b"\n"))

        self.send(release("Second", "desk@tv.example"), ["desk@tv.example"])
        self.assertIn("00002", server.line())
        code, rest = server.stop()
        self.assertEqual(code, 0)
        self.assertEqual(rest.strip(), "trial-server: stopped")
        self.assertEqual(sorted(os.listdir(self.mail)), ["00001.eml", "00002.eml"])

        # Started again on the same folder it numbers on and replaces nothing.
        again = self.start()
        self.send(release("Third", "desk@web.example"), ["desk@web.example"])
        self.assertIn("00003", again.line())
        self.assertEqual(again.stop()[0], 0)
        self.assertEqual(sorted(os.listdir(self.mail)), ["00001.eml", "00002.eml", "00003.eml"])

    def test_a_port_in_use_is_reported(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", self.port))
            taken.listen()
            server = TrialServer(self.port, self.mail)
            self.servers.append(server)
            output = server.process.communicate(timeout=30)[0]
        self.assertEqual(server.process.returncode, 1)
        self.assertIn("trial-server: cannot listen on 127.0.0.1:%d" % self.port, output)


if __name__ == "__main__":
    unittest.main()
