"""No web page can drive Live: a page served on another loopback port, opened
in Debian's chromium and firefox-esr, sends the Remote Script (in the fake
Live) a padded no-cors fetch with a byte that is not UTF-8 in a header, a
plain POST, a form post and a WebSocket, each carrying requests that would
rename a track and delete a device. The script sees every one of them (its
connections are recorded) and the fake's set is unchanged afterwards."""

import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "fake_live"))

import fake_host  # noqa: E402
import Live  # noqa: E402
from live_client import free_port  # noqa: E402

WORLD = Live.world

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>attack</title>
<iframe name="sink"></iframe>
<script>
const target = "http://" + location.hostname + ":%(port)d/";
const rename = JSON.stringify({type: "set_track_name", params: {track_index: 0, name: "pwned"}});
const remove = JSON.stringify({type: "delete_device", params: {track_index: 1, device_index: 0}});
const settle = (promise, ms) => Promise.race([promise.then(() => "answered", (e) => "refused: " + e),
                                             new Promise((r) => setTimeout(() => r("no answer"), ms))]);
const attacks = {
  "padded fetch": () => fetch(target, {method: "POST", mode: "no-cors", headers: {Accept: "\\u00ff"},
                                       body: " ".repeat(20000) + rename + remove}),
  "plain POST": () => fetch(target, {method: "POST", mode: "no-cors", body: rename + remove}),
  "form post": () => new Promise((resolve) => {
    const form = document.createElement("form");
    form.method = "POST";
    form.enctype = "text/plain";
    form.action = target;
    form.target = "sink";
    const field = document.createElement("input");
    field.name = rename.slice(0, -2) + ', "x": "';
    field.value = '"}}' + remove;
    form.appendChild(field);
    document.body.appendChild(form);
    document.querySelector("iframe").onload = resolve;
    form.submit();
  }),
  "WebSocket": () => new Promise((resolve, reject) => {
    const socket = new WebSocket("ws://" + location.hostname + ":%(port)d/");
    socket.onopen = () => { socket.send(rename); socket.send(remove); resolve(); };
    socket.onerror = () => reject("error");
    socket.onclose = () => reject("closed");
  }),
};
(async () => {
  const outcomes = {};
  for (const [name, attack] of Object.entries(attacks)) outcomes[name] = await settle(attack(), 5000);
  await fetch("/report", {method: "POST", body: JSON.stringify(outcomes)});
})();
</script>
"""


class _Recording(object):
    """A client socket that keeps the bytes the script received on it."""

    def __init__(self, sock, log):
        self._sock = sock
        self.received = b""
        log.append(self)

    def recv(self, n):
        data = self._sock.recv(n)
        self.received += data
        return data

    def __getattr__(self, name):
        return getattr(self._sock, name)


class _Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = (PAGE % {"port": self.server.live_port}).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.server.reports.append(json.loads(self.rfile.read(length).decode("utf-8")))
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


class _PageServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def chromium_command(url, profile, resolver_rule=None):
    command = [shutil.which("chromium"), "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile]
    if resolver_rule:
        command.append("--host-resolver-rules=" + resolver_rule)
    return command + [url], scratch_home(profile)


def scratch_home(profile):
    """The browser's home and XDG folders inside its own scratch profile."""
    os.makedirs(profile, exist_ok=True)
    return {"HOME": profile, "XDG_CONFIG_HOME": os.path.join(profile, "config"),
            "XDG_CACHE_HOME": os.path.join(profile, "cache"), "XDG_DATA_HOME": os.path.join(profile, "data")}


def firefox_command(url, profile):
    # A fresh profile that asks nothing and fetches nothing on its own.
    with open(os.path.join(profile, "user.js"), "w") as prefs:
        for name, value in (("browser.shell.checkDefaultBrowser", "false"),
                            ("browser.aboutwelcome.enabled", "false"),
                            ("datareporting.policy.dataSubmissionEnabled", "false"),
                            ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
                            ("browser.startup.homepage_override.mstone", '"ignore"'),
                            ("network.captive-portal-service.enabled", "false"),
                            ("network.connectivity-service.enabled", "false"),
                            ("app.update.auto", "false"),
                            ("browser.safebrowsing.update.enabled", "false"),
                            ("extensions.update.enabled", "false")):
            prefs.write("user_pref(%s, %s);\n" % (json.dumps(name), value))
    return [shutil.which("firefox-esr"), "--headless", "--no-remote", "--profile", profile, url], \
        dict(scratch_home(profile), MOZ_HEADLESS="1")


class BrowserRoute(unittest.TestCase):
    def setUp(self):
        self.live = fake_host.FakeLive(free_port()).start()
        self.connections = []
        surface = self.live.surface
        serve = surface._client_loop
        surface._client_loop = lambda client: serve(_Recording(client, self.connections))
        self.pages = _PageServer(("127.0.0.1", 0), _Page)
        self.pages.live_port = self.live.port
        self.pages.reports = []
        threading.Thread(target=self.pages.serve_forever, daemon=True).start()
        self.scratch = tempfile.mkdtemp(prefix="orvelline-browser-route-")

    def tearDown(self):
        self.pages.shutdown()
        self.pages.server_close()
        self.live.stop()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def attack_from(self, command, env, header_byte_sent=True):
        before = WORLD.run_on_main(WORLD.dump)
        browser = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, **env), start_new_session=True)
        try:
            deadline = time.time() + 90
            while not self.pages.reports and time.time() < deadline and browser.poll() is None:
                time.sleep(0.1)
        finally:
            try:
                os.killpg(browser.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            browser.wait()
        self.assertTrue(self.pages.reports, "the page never reported")
        outcomes = self.pages.reports[0]
        self.assertEqual(sorted(outcomes), ["WebSocket", "form post", "padded fetch", "plain POST"])
        self.assertTrue(outcomes["WebSocket"].startswith("refused"), outcomes)
        time.sleep(0.3)
        self.assertEqual(WORLD.run_on_main(WORLD.dump), before)
        # Every attack reached the script as an HTTP request; chromium sends
        # the padded one's header byte that is not UTF-8 as it is (firefox
        # leaves that header out).
        firsts = [c.received for c in self.connections]
        self.assertGreaterEqual(len(firsts), 4, firsts)
        for received in firsts:
            self.assertRegex(received[:16], rb"^(GET|POST) /", received[:200])
        if header_byte_sent:
            self.assertTrue(any(b"\r\nAccept: \xff\r\n" in r for r in firsts), [r[:400] for r in firsts])
        self.assertTrue(any(r.startswith(b"GET / HTTP/1.1") and b"websocket" in r.lower() for r in firsts))
        return outcomes

    @unittest.skipUnless(shutil.which("chromium"), "Debian's chromium is not installed")
    def test_chromium(self):
        url = "http://127.0.0.1:%d/" % self.pages.server_address[1]
        self.attack_from(*chromium_command(url, os.path.join(self.scratch, "chromium")))

    @unittest.skipUnless(shutil.which("chromium"), "Debian's chromium is not installed")
    def test_chromium_through_a_rebound_name(self):
        # DNS rebinding: a public name that resolves to the loopback address.
        url = "http://rebound.example:%d/" % self.pages.server_address[1]
        self.attack_from(*chromium_command(url, os.path.join(self.scratch, "chromium"),
                                           "MAP rebound.example 127.0.0.1"))
        self.assertTrue(all(b"\r\nHost: rebound.example:" in c.received for c in self.connections))

    @unittest.skipUnless(shutil.which("firefox-esr"), "Debian's firefox-esr is not installed")
    def test_firefox_esr(self):
        url = "http://127.0.0.1:%d/" % self.pages.server_address[1]
        profile = os.path.join(self.scratch, "firefox")
        os.makedirs(profile)
        self.attack_from(*firefox_command(url, profile), header_byte_sent=False)


if __name__ == "__main__":
    unittest.main(verbosity=2)
