"""The window when the dashboard cannot be shown: the app's own page (what happened, Retry,
Minimize, Close), the automatic retries, and a page whose process died. The real app under
Xvfb, driven by WebKitWebDriver, each test with its own HOME and XDG tree.
Usage: test_recovery.py BIN_DIR ARTIFACTS_DIR   (run under xvfb-run)"""
import ctypes
import http.server
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from harness import Home, PageServer, ReleaseServer, StepFailed, Window, WindowManager, PagesHandler, \
    children_of, grab_screen, screen_picture, wait_until, xprop

BIN = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else Path("build/dev/bin").resolve()
ARTIFACTS = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else Path("build/dev/recovery-artifacts").resolve()
APP = BIN / "druvanta-e2e"
AXE = Path(__file__).resolve().parent.parent / "dashboard" / "node_modules" / "axe-core" / "axe.min.js"
RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, { resultTypes: ["violations"] }).then(
  (result) => done(result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help }))),
  (error) => done([{ id: "axe-error", impact: "critical", help: String(error) }]));
"""
APP_PAGE = "druvanta-app://recovery/"

# The page's texts, as the user reads them.
UNREACHABLE = "The dashboard could not be reached"
HTTP_ERROR = "The dashboard answered with an error"
TIMED_OUT = "The dashboard's server did not answer in time"
KEEPS_CRASHING = "The dashboard keeps stopping"
UNTRUSTED = "The dashboard's certificate is not trusted"
NO_ANSWER = "No answer within 30 seconds."
GIVEN_UP = "The connection was given up before the server answered."
UNTRUSTED_EXPLAINED = "The connection is not safe, so Druvanta does not show the page. Druvanta tries again by itself."
CHECK_CONNECTION = ("Check the network connection. Druvanta tries again by itself and shows the dashboard as soon "
                    "as it answers.")
SERVER_TROUBLE = "The server has a problem. Druvanta tries again by itself and shows the dashboard as soon as it works."
CRASHES_EXPLAINED = ("The page stopped unexpectedly several times within a minute, so Druvanta does not load it "
                     "again by itself. Retry when you are ready, or close the window.")
CONTROLS = [["minimize", "\u2013", "Minimize"], ["close", "\u2715", "Close"], ["retry", "Retry", None]]

READ_PAGE = """
const text = (id) => { const e = document.getElementById(id); return e ? e.textContent : null; };
return {url: location.href, ready: document.readyState, title: document.title, heading: text('what'),
        explanation: text('explanation'), address: text('address'), detail: text('detail'),
        labels: Array.from(document.querySelectorAll('dt')).map((e) => e.textContent),
        controls: Array.from(document.querySelectorAll('button'))
                       .map((b) => [b.id, b.textContent, b.getAttribute('aria-label')]),
        theme: document.documentElement.dataset.theme || null, marked: window.__seen === true};
"""


# The app's page's accent colour in the light theme, which fills its Retry button.
ACCENT = bytes.fromhex("1d5cb8")

# The page goes to an address, then asks the window twice through its bridge. The navigation
# reaches the window first (the timer that starts it was set before the one that asks, and both
# travel the page's one channel to the window), and whatever the window did about it, at once or
# on its next turn, has happened before the second answer comes back.
NAVIGATE_THEN_ASK = """
const [target, done] = arguments;
location.href = target;
setTimeout(() => window.druvanta.invoke("app.name").then(() => window.druvanta.invoke("app.name")).then(done, done), 0);
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def acl(name):
    return {"ok": False, "value": f"Command {name} not allowed by ACL"}


class _Unavailable(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><title>Busy</title><p>come back later</p>"
        self.send_response(503)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def read_page(window):
    """What the window shows now; None while it is between pages (a retry under way)."""
    try:
        return window.script(READ_PAGE)
    except WebDriverException:
        return None


def app_page(window):
    page = read_page(window)
    return page if page and page["url"] == APP_PAGE and page["ready"] == "complete" and page["heading"] else None


def shown_app_page(window, timeout=20.0):
    """The app's page once the window shows it; the failure names what it showed instead."""
    return wait_until(lambda: app_page(window), timeout=timeout, what="the app's page", seen=lambda: read_page(window))


def click_close(window, timeout=60.0):
    """Clicks Close on the app's page, from a script. While a retry is under way the driver holds
    the script until that load ends, and may then run it between two documents, where there is
    no button to click: it is clicked again then. A click that ran ends the window's session,
    so the script's error alone does not tell; the window's end does."""
    errors = []

    def clicked():
        try:
            window.script("document.getElementById('close').click()")
            return True
        except WebDriverException as error:
            errors.append(error.msg)
        try:
            return wait_until(lambda: not window.processes(), timeout=2.0)
        except StepFailed:
            return False
    wait_until(clicked, timeout=timeout, what="a click on Close", seen=lambda: errors[-3:])


BRIDGE_GONE = {"ok": False, "value": "The page bridge is not available"}


def answer_on_the_app_page(window, name, args=None):
    """The window's answer to a call of the app's page. A call made as an automatic retry
    replaces the page fails in the page (its request goes with its document): it is made again
    on the page shown then."""
    def answered():
        if not app_page(window):
            return None
        try:
            answer = window.invoke(name, args)
        except WebDriverException:
            return None  # the document went while the call was under way
        return answer if answer != BRIDGE_GONE else None
    return wait_until(answered, timeout=30, what=f"the window's answer to {name} on the app's page")


def dashboard_shown(window):
    page = read_page(window)
    return page and page["title"] == "Test dashboard" and page["ready"] == "complete"


def let_retries_space_out(window, failures):
    """Waits until the app's page was shown that many times: each failed automatic retry shows it
    anew (a new document, without the mark set on the one before)."""
    for attempt in range(failures):
        wait_until(lambda: (page := app_page(window)) and not page["marked"], timeout=30,
                   what=f"the app's page, shown anew ({attempt})", seen=lambda: read_page(window))
        window.script("window.__seen = true;")


def web_processes(window):
    """The window's page processes (WebKitWebProcess children of the app)."""
    found = []
    for app, _ in window.processes():
        found += [pid for pid, name in children_of(app) if name.endswith("WebKitWebProcess")]
    return found


class RecoveryTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.close)

    def open(self, dashboard_url, dark=False):
        if dark:
            self.home.close()
            self.home = Home(dark=True)
        self.home.dashboard_url = dashboard_url
        window = Window(APP, self.home)
        self.addCleanup(window.close)
        self.addCleanup(self.end_if_left, window)
        return window

    @staticmethod
    def end_if_left(window):
        """A window whose driver session ended with its page process outlives the driver's quit:
        ended here, it leaves no second window named Druvanta to the tests after it."""
        for pid, _ in window.processes():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass

    def serve(self, port=0, handler=None):
        server = PageServer(port, handler) if handler else PageServer(port)
        self.addCleanup(server.close)
        return server


class NothingListening(RecoveryTest):
    def test_the_app_page_then_the_dashboard_once_the_server_starts(self):
        port = free_port()
        dashboard = f"http://127.0.0.1:{port}/dashboard/"
        window = self.open(dashboard)
        page = shown_app_page(window)
        self.assertEqual(page["title"], "Druvanta")
        self.assertEqual(page["heading"], UNREACHABLE)
        self.assertEqual(page["explanation"], CHECK_CONNECTION)
        self.assertEqual(page["labels"], ["Address", "Details"])
        self.assertEqual(page["address"], dashboard)
        self.assertEqual(page["detail"], "Could not connect to 127.0.0.1: Connection refused")
        self.assertEqual(page["controls"], CONTROLS)
        # Not the dashboard's origin: no command and no built-in answers it.
        for name in ("runtime_state", "runtime_installed", "window.close", "window.minimize", "event.listen"):
            with self.subTest(name=name):
                self.assertEqual(answer_on_the_app_page(window, name, {"event": "installer://progress"}), acl(name))
        self.assertEqual(len(window.processes()), 1)

        started = time.monotonic()
        self.serve(port)
        wait_until(lambda: dashboard_shown(window), timeout=60, what="the dashboard after the server started")
        print(f"\nserver start to dashboard: {time.monotonic() - started:.2f} s", file=sys.stderr)
        # The dashboard as at a normal start: commands, and its listeners receive events.
        self.assertEqual(window.invoke("runtime_installed"), {"ok": True, "value": False})
        self.assertEqual(window.driver.execute_async_script(
            "const done = arguments[0];"
            "const stop = window.druvanta.listen('test://echo', (p) => { stop(); done(p); });"
            "window.druvanta.invoke('event.emit', {event: 'test://echo', payload: 'back'});"), "back")

    def test_retry_loads_at_once_and_close_ends_the_process(self):
        port = free_port()
        dashboard = f"http://127.0.0.1:{port}/dashboard/"
        window = self.open(dashboard)
        shown_app_page(window)
        # Let the automatic retries space out. After the fifth the next waits 16 s.
        let_retries_space_out(window, 5)
        server = self.serve(port)
        # By keyboard alone: Retry has the focus, Enter presses it.
        self.assertEqual(window.script("return document.activeElement.id"), "retry")
        started = time.monotonic()
        ActionChains(window.driver).send_keys(Keys.ENTER).perform()
        wait_until(lambda: dashboard_shown(window), timeout=12, what="the dashboard at once after Retry")
        print(f"\nRetry to dashboard: {time.monotonic() - started:.2f} s", file=sys.stderr)

        # The server goes away again: the next load ends on the app's page, whose Close ends it all.
        server.close()
        try:
            window.script("location.reload()")
        except WebDriverException:
            pass
        # Keys and clicks between two automatic retries (the next after 4 s).
        let_retries_space_out(window, 3)
        focused = []
        for _ in range(3):
            ActionChains(window.driver).send_keys(Keys.TAB).perform()
            focused.append(window.script(
                "const e = document.activeElement; return [e.id, getComputedStyle(e).outlineStyle];"))
        self.assertEqual(sorted(f[0] for f in focused), ["close", "minimize", "retry"])
        self.assertTrue(all(f[1] != "none" for f in focused), focused)
        try:
            window.driver.find_element("id", "close").click()
        except WebDriverException:
            pass  # the session ends with the window
        wait_until(lambda: not window.processes(), what="the process to end after Close")

    def test_a_page_from_the_network_gets_nothing_of_the_app_page(self):
        pages = self.serve()
        window = self.open(f"{pages.base}/dashboard/")
        wait_until(lambda: dashboard_shown(window), what="the dashboard")
        # The buttons' addresses and the page's own address, asked for by a page of the network.
        for target in ("druvanta-app://action/close", "druvanta-app://action/retry", "druvanta-app://action/minimize",
                       APP_PAGE):
            with self.subTest(target=target):
                self.assertEqual(window.driver.execute_async_script(NAVIGATE_THEN_ASK, target), "Druvanta")
                self.assertTrue(dashboard_shown(window))
                self.assertEqual(window.script("return location.href"), f"{pages.base}/dashboard/")
        # Nor as a frame or a fetch.
        got = window.driver.execute_async_script(
            "const done = arguments[0];"
            "fetch('druvanta-app://recovery/').then((r) => r.text()).then((t) => done('read: ' + t), () => done('refused'));")
        self.assertEqual(got, "refused")
        framed = window.driver.execute_async_script(
            "const done = arguments[0]; const f = document.createElement('iframe'); f.src = 'druvanta-app://recovery/';"
            "f.onload = () => { let text = null; try { text = f.contentDocument && f.contentDocument.body.innerHTML; }"
            "  catch (e) { text = 'cross-origin'; } done(String(text)); };"
            "document.body.appendChild(f); setTimeout(() => done('no load'), 3000);")
        self.assertNotIn("Retry", framed)
        self.assertEqual(window.invoke("runtime_installed"), {"ok": True, "value": False})
        self.assertEqual(len(window.processes()), 1)


class CloseFromTheAppPage(RecoveryTest):
    def test_close_stops_the_runtime_the_window_started(self):
        pages = self.serve()
        releases = ReleaseServer(BIN / "devserver", self.home)
        self.addCleanup(releases.close)
        self.home.release_base_url = releases.base
        window = self.open(f"{pages.base}/dashboard/")
        wait_until(lambda: dashboard_shown(window), what="the dashboard")
        runtime = str(self.home.home / ".druvanta-runtime" / "runtime" / "versions" / "0.3.0" / "druvanta-runtime")

        def runtime_running():
            return subprocess.run(["pgrep", "-f", runtime], capture_output=True).returncode == 0
        self.assertEqual(window.invoke("install_runtime"), {"ok": True, "value": "0.3.0"})
        self.assertEqual(window.invoke("start_runtime"), {"ok": True, "value": True})
        self.assertTrue(runtime_running())
        # The dashboard goes away; the app's page has the window now.
        pages.close()
        try:
            window.script("location.reload()")
        except WebDriverException:
            pass
        let_retries_space_out(window, 3)
        click_close(window)
        wait_until(lambda: not window.processes(), what="the process to end after Close")
        wait_until(lambda: not runtime_running(), what="the runtime to end with the window")


class SilentServer(RecoveryTest):
    def test_a_server_that_never_answers_ends_on_the_app_page(self):
        # Takes every connection and says nothing: no answer to a request, and no TLS handshake,
        # which the network stack gives up on by itself and reports as a cancelled load.
        cases = [("http", {NO_ANSWER}), ("https", {GIVEN_UP, NO_ANSWER})]
        for scheme, details in cases:
            with self.subTest(scheme=scheme):
                self.never_answering_ends_on_the_app_page(scheme, details)

    def never_answering_ends_on_the_app_page(self, scheme, details):
        server = SilentListener()
        self.addCleanup(server.close)
        dashboard = f"{scheme}://127.0.0.1:{server.port}/dashboard"
        window = self.open(dashboard)
        page = shown_app_page(window, timeout=60)
        connections = server.connections()
        self.assertEqual(page["heading"], TIMED_OUT)
        self.assertEqual(page["explanation"], CHECK_CONNECTION)
        self.assertEqual(page["address"], dashboard)
        self.assertIn(page["detail"], details)
        self.assertEqual(page["controls"], CONTROLS)
        # The next attempt waits on the silent server again; the page's buttons work meanwhile.
        wait_until(lambda: server.connections() > connections, timeout=30, what="the next attempt to connect")
        click_close(window)
        wait_until(lambda: not window.processes(), what="the process to end after Close")


class SilentListener:
    """Takes every connection on a port of 127.0.0.1 and says nothing on it; counts them."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.held = []
        self.lock = threading.Lock()
        threading.Thread(target=self._hold, daemon=True).start()

    def _hold(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return  # closed
            with self.lock:
                self.held.append(connection)

    def connections(self):
        with self.lock:
            return len(self.held)

    def close(self):
        # Shut down first: close alone does not wake a thread blocked in accept.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        with self.lock:
            for connection in self.held:
                connection.close()


class ErrorStatus(RecoveryTest):
    def test_a_dashboard_answering_503_shows_the_status(self):
        server = self.serve(handler=_Unavailable)
        dashboard = f"{server.base}/dashboard"
        window = self.open(dashboard)
        page = shown_app_page(window)
        self.assertEqual(page["heading"], HTTP_ERROR)
        self.assertEqual(page["explanation"], SERVER_TROUBLE)
        self.assertEqual(page["address"], dashboard)
        self.assertEqual(page["detail"], "HTTP 503 Service Unavailable")
        self.assertEqual(page["controls"], CONTROLS)
        self.assertEqual(answer_on_the_app_page(window, "runtime_state"), acl("runtime_state"))


def redirected(scheme):
    return f"The server redirected the page to an address the window does not open ({scheme}:)."


def scripted_server(test, answers):
    """A server whose n-th request for the dashboard gets answers[n], the last one from then on;
    each answer is (status, headers, body). Anything else is 404. asked: every path asked for;
    dashboard_times: when each request for the dashboard came (time.monotonic())."""
    class Handler(http.server.BaseHTTPRequestHandler):
        asked = []
        times = []
        lock = threading.Lock()

        def do_GET(self):
            with Handler.lock:
                Handler.asked.append(self.path)
                if self.path.startswith("/dashboard"):
                    Handler.times.append(time.monotonic())
                count = len(Handler.times)
            status, headers, body = answers[min(count, len(answers)) - 1] if self.path.startswith("/dashboard") \
                else (404, {}, b"")
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = PageServer(handler=Handler)
    test.addCleanup(server.close)
    server.asked = Handler.asked
    server.dashboard_requests = lambda: len(Handler.times)
    server.dashboard_times = lambda: list(Handler.times)
    return server


def assert_paced(test, server, at_least):
    """At least that many requests for the dashboard, none sooner than a second after the one
    before: the automatic retries wait 1 s, then 2 s, 4 s and on, and a timer never fires early,
    whereas a retry nobody asked for (a button pressed by a redirect) loads at once. How many
    came by the time the test looks depends on the machine: the test may see a page late."""
    times = server.dashboard_times()
    test.assertGreaterEqual(len(times), at_least, times)
    gaps = [round(later - earlier, 3) for earlier, later in zip(times, times[1:])]
    test.assertTrue(all(gap >= 0.9 for gap in gaps), gaps)


UNAVAILABLE = (503, {"Content-Type": "text/html"}, b"<!doctype html><title>Busy</title><p>come back later</p>")


def redirect_to(target):
    return (302, {"Location": target}, b"")


def shown_anew(window, what, server=None):
    """The app's page once the window shows it anew (a document without the mark set on the one
    before), which is then marked. A failure names what was shown instead (and how often the
    server was asked for the dashboard)."""
    page = wait_until(lambda: (p := app_page(window)) and not p["marked"] and p, timeout=30, what=what,
                      seen=lambda: (server.dashboard_requests() if server else None, read_page(window)))
    window.script("window.__seen = true;")
    return page


class TheNetworkCannotPressTheButtons(RecoveryTest):
    """A retry of a dashboard that answered 503 is redirected to a button's address: the button
    does not act (the window stays, is not minimized, and retries keep their pace), and the
    app's page says where the server sent the window."""

    def test_a_servers_redirect_to_a_buttons_address_does_nothing(self):
        manager = WindowManager()
        self.addCleanup(manager.close)
        for button in ("close", "minimize", "retry"):
            with self.subTest(button=button):
                self.redirect_does_nothing(button)

    def redirect_does_nothing(self, button):
        server = scripted_server(self, [UNAVAILABLE, redirect_to(f"druvanta-app://action/{button}")])
        dashboard = f"{server.base}/dashboard"
        window = self.open(dashboard)
        self.assertEqual(shown_anew(window, "the app's page for the 503")["detail"], "HTTP 503 Service Unavailable")
        # The retries after 1 s and 2 s meet the redirect; each ends on the app's page again.
        for attempt in (1, 2):
            page = shown_anew(window, f"the app's page after redirect {attempt}", server)
            self.assertEqual(page["heading"], HTTP_ERROR)
            self.assertEqual(page["address"], dashboard)
            self.assertEqual(page["detail"], redirected("druvanta-app"))
        assert_paced(self, server, 3)
        self.assertEqual(len(window.processes()), 1)
        self.assertNotIn("Iconic", window_state())
        window.close()


class FirstLoadRedirectedOffTheWeb(RecoveryTest):
    def test_the_app_page_says_where_the_server_sent_the_window_and_retries(self):
        for target, scheme in (("druvanta-app://action/close", "druvanta-app"), ("druvanta-app://recovery/", "druvanta-app"),
                               ("about:blank", "about"), ("data:text/html,<title>elsewhere</title>", "data")):
            with self.subTest(target=target):
                server = scripted_server(self, [redirect_to(target)])
                dashboard = f"{server.base}/dashboard"
                window = self.open(dashboard)
                page = shown_app_page(window)
                self.assertEqual(page["heading"], HTTP_ERROR)
                self.assertEqual(page["address"], dashboard)
                self.assertEqual(page["detail"], redirected(scheme))
                self.assertEqual(page["controls"], CONTROLS)
                wait_until(lambda: server.dashboard_requests() >= 2, timeout=10, what="the first automatic retry")
                window.close()


# A page answered with an error status that calls a command, through the bridge and past it,
# and tells its server what it could do.
CALLING_ERROR_PAGE = b"""<!doctype html><title>Broken</title><script>
  const tell = (what) => fetch("/beacon?" + what);
  if (window.druvanta) {
    tell("bridge");
    window.druvanta.invoke("install_runtime").then(() => tell("installed"), () => tell("refused"));
  }
  fetch("druvanta-ipc://call/runtime_installed").then((r) => r.text()).then((t) => tell("answered=" + t),
                                                                           () => tell("no-answer"));
</script>"""


class ErrorStatusGetsNoCommands(RecoveryTest):
    def test_a_page_answered_with_500_has_no_bridge_and_no_command_surface(self):
        server = scripted_server(self, [(500, {"Content-Type": "text/html"}, CALLING_ERROR_PAGE)])
        self.home.release_base_url = server.base
        dashboard = f"{server.base}/dashboard"
        window = self.open(dashboard)
        page = shown_anew(window, "the app's page for the 500")
        self.assertEqual(page["heading"], HTTP_ERROR)
        self.assertEqual(page["detail"], "HTTP 500 Internal Server Error")
        # The automatic retry meets the same page, which is shown as an error again.
        shown_anew(window, "the app's page after the retry")
        assert_paced(self, server, 2)
        asked = list(server.asked)
        self.assertEqual([path for path in asked if "bridge" in path or "answered" in path or
                          path.startswith("/releases")], [], asked)
        self.assertFalse((self.home.home / ".druvanta-runtime").exists())


class _Beacons(PagesHandler):
    """The test pages, and a record of what the beacon page reports (/beacon?WHAT)."""
    reports = []

    def do_GET(self):
        if self.path.startswith("/beacon?"):
            type(self).reports.append(self.path[len("/beacon?"):])
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()


class UntrustedCertificate(RecoveryTest):
    def test_a_certificate_the_build_does_not_trust_has_no_way_past_it(self):
        key, cert = self.home.dir / "key.pem", self.home.dir / "cert.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key),
                        "-out", str(cert)], check=True, capture_output=True)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        server = PageServer(tls=tls)
        self.addCleanup(server.close)
        dashboard = f"{server.base}/dashboard/"
        window = self.open(dashboard)
        page = shown_app_page(window)
        self.assertEqual(page["heading"], UNTRUSTED)
        self.assertEqual(page["explanation"], UNTRUSTED_EXPLAINED)
        self.assertEqual(page["address"], dashboard)
        self.assertEqual(page["detail"], "The certificate is issued by an unknown authority.")
        # Retry, Minimize and Close only: nothing to go on anyway.
        self.assertEqual(page["controls"], CONTROLS)


class PageProcessDeath(RecoveryTest):
    """The driver's session ends with the page's process, so the page reports to its server."""

    def setUp(self):
        super().setUp()
        _Beacons.reports = []
        self.pages = self.serve(handler=_Beacons)
        self.dashboard = f"{self.pages.base}/dashboard/beacon.html"

    def reports(self, what):
        return _Beacons.reports.count(what)

    def kill_page_processes(self, window, known):
        """Kills every page process of the window once one it has not seen runs; their pids."""
        # Every caller first waits for the page's report that it loaded: its process holds it.
        fresh = wait_until(lambda: [pid for pid in web_processes(window) if pid not in known], timeout=30,
                           what="a new page process")
        for pid in fresh:
            os.kill(pid, signal.SIGKILL)
        return fresh

    def test_a_killed_page_comes_back_and_answers(self):
        window = self.open(self.dashboard)
        wait_until(lambda: self.reports("event=back") == 1 and self.reports("answered=false") == 1,
                   what="the dashboard's first answers")
        killed = self.kill_page_processes(window, [])
        started = time.monotonic()
        wait_until(lambda: self.reports("answered=false") == 2, timeout=30, what="an answer after the kill")
        print(f"\nkill to dashboard answering: {time.monotonic() - started:.2f} s", file=sys.stderr)
        # Listeners of the reloaded page receive events again.
        wait_until(lambda: self.reports("event=back") == 2, what="an event after the kill")
        self.assertEqual(self.reports("loaded"), 2)
        self.assertTrue(web_processes(window))
        self.assertTrue(set(web_processes(window)).isdisjoint(killed))

    def test_a_page_that_dies_at_every_load_ends_on_the_app_page(self):
        window = self.open(self.dashboard)
        wait_until(lambda: self.reports("loaded") == 1, what="the dashboard")
        known = []
        # Three reloads a minute, then the app's page: four deaths in a row.
        for death in range(4):
            if death:
                wait_until(lambda: self.reports("loaded") == death + 1, timeout=30, what=f"reload {death}")
            known += self.kill_page_processes(window, known)
        # The app's page gets a page process of its own, which lives, and nothing loads the
        # dashboard again by itself.
        shown = wait_until(lambda: [pid for pid in web_processes(window) if pid not in known], timeout=30,
                           what="the app's page process")
        # The driver's session ended with the page, so the screen tells: the app's page drawn
        # (its Retry button in the page's accent) is the window's choice over a reload.
        wait_until(lambda: screen_picture().get_pixels().count(ACCENT) > 1000, timeout=30,
                   what="the app's page on the screen")
        self.assertEqual(self.reports("loaded"), 4)
        self.assertEqual([pid for pid in web_processes(window) if pid not in known], shown)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / "app-page-keeps-stopping.png"
        grab_screen(path)
        print(f"\nscreenshot: {path}", file=sys.stderr)


class XTest:
    """Keys and the pointer as the X server gets them from real devices, for what the window
    manager acts on (WebDriver's input never leaves the page)."""

    def __init__(self):
        self.x11 = x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        self.display = x11.XOpenDisplay(None)

    def flush(self):
        self.x11.XFlush(self.display)

    def keys(self, *names):
        """Presses the keys in order and releases them in reverse."""
        codes = [self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode())) for name in names]
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.flush()

    def drag(self, start, end, steps=10):
        self.xtst.XTestFakeMotionEvent(self.display, -1, start[0], start[1], 0)
        self.flush()
        time.sleep(0.2)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.flush()
        time.sleep(0.3)
        for step in range(1, steps + 1):
            self.xtst.XTestFakeMotionEvent(self.display, -1, start[0] + (end[0] - start[0]) * step // steps,
                                           start[1] + (end[1] - start[1]) * step // steps, 0)
            self.flush()
            time.sleep(0.05)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.flush()

    def close(self):
        self.x11.XCloseDisplay(self.display)


# The X server starts afresh whenever its last client leaves (a test's window and window manager
# ending), refusing connections meanwhile: one connection held for the whole run keeps it up.
SERVER_HOLD = XTest()


def window_state():
    """WM_STATE of the window as the X server holds it."""
    return subprocess.run(["xprop", "-name", "Druvanta", "WM_STATE"], capture_output=True, text=True,
                          timeout=10).stdout


def window_position():
    info, _ = xprop("Druvanta")
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return x, y


class ThroughTheWindowManager(RecoveryTest):
    def test_alt_f4_closes_the_window_on_the_app_page(self):
        manager = WindowManager()
        self.addCleanup(manager.close)
        window = self.open(f"http://127.0.0.1:{free_port()}/dashboard/")
        shown_app_page(window)
        devices = XTest()
        self.addCleanup(devices.close)
        devices.keys("Alt_L", "F4")
        wait_until(lambda: not window.processes(), what="the process to end after Alt+F4")

    def test_minimize_minimizes(self):
        manager = WindowManager()
        self.addCleanup(manager.close)
        window = self.open(f"http://127.0.0.1:{free_port()}/dashboard/")
        shown_app_page(window)
        self.assertNotIn("Iconic", window_state())
        let_retries_space_out(window, 3)
        # From a script: WebDriver's own click waits for a drawing that a minimized view skips.
        window.script("document.getElementById('minimize').click()")
        try:
            wait_until(lambda: "Iconic" in window_state(), timeout=5, what="the window to be minimized")
        except AssertionError:
            page = read_page(window)
            raise AssertionError(f"not minimized: {window_state()!r} showing {page and page['url']}") from None

    def test_the_title_strip_moves_the_window(self):
        manager = WindowManager()
        self.addCleanup(manager.close)
        window = self.open(f"http://127.0.0.1:{free_port()}/dashboard/")
        shown_app_page(window)
        before = window_position()
        devices = XTest()
        self.addCleanup(devices.close)
        # Between two automatic retries, on the strip beside the title.
        let_retries_space_out(window, 3)
        # Pressed below the strip, the page keeps the pointer; pressed on the strip, the window
        # follows it. The two drags go different ways, so where the window ends after the second
        # tells whether the first moved it too (the strip would then have left the pointer's way).
        # Away from the nearer screen edges, whose resistance would hold the window back.
        dx, dy = (150 if before[0] < 240 else -150), (80 if before[1] < 90 else -80)
        devices.drag((before[0] + 400, before[1] + 600), (before[0] + 400 + dx // 3, before[1] + 600 + dy // 3))
        devices.drag((before[0] + 400, before[1] + 20), (before[0] + 400 + dx, before[1] + 20 + dy))
        expected = (before[0] + dx, before[1] + dy)
        wait_until(lambda: window_position() == expected, timeout=5, what=f"the window to move to {expected}",
                   seen=window_position)


class Screenshots(RecoveryTest):
    def test_the_app_page_in_light_and_dark(self):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        manager = WindowManager()
        self.addCleanup(manager.close)
        for dark in (False, True):
            with self.subTest(dark=dark):
                window = self.open(f"http://127.0.0.1:{free_port()}/dashboard/", dark=dark)
                page = shown_app_page(window)
                self.assertEqual(page["theme"], "dark" if dark else "light")
                # Between two automatic retries (the next after 4 s): a retry replaces the page,
                # and axe-core with it.
                let_retries_space_out(window, 3)
                # Accessible as the dashboard is: no serious or critical finding of axe-core.
                window.script(AXE.read_text())
                findings = [v for v in window.driver.execute_async_script(RUN_AXE)
                            if v["impact"] in ("serious", "critical")]
                self.assertEqual(findings, [])
                path = ARTIFACTS / f"app-page-{'dark' if dark else 'light'}.png"
                window.screenshot(path)
                print(f"\nscreenshot: {path}", file=sys.stderr)
                window.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
