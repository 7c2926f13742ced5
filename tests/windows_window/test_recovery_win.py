"""druvanta-e2e.exe under Wine and Xvfb with the stand-in WebView2 runtime when the dashboard cannot
be shown: the app's own page with the reason for a navigation the runtime reports failed or an
error status, its buttons, the automatic retries, pages of the network claiming its scheme, and a
page process that keeps dying. The stand-in plays the runtime's outcome of each navigation.
Usage (under xvfb-run, a 1920 x 1080 screen):
  test_recovery_win.py WINDOWS_BIN_DIR WORK_DIR"""
import html
import json
import os
import re
import sys
import unittest
from pathlib import Path

from standin import StandIn, WinePrefix, end_window
from harness import wait_until

BIN = Path(sys.argv.pop(1)).resolve()
WORK = Path(sys.argv.pop(1)).resolve()
APP = BIN / "druvanta-e2e.exe"
MESSAGES = Path(__file__).resolve().parent.parent.parent / "src"
# Nothing listens there: the stand-in plays what the runtime makes of each navigation.
DASHBOARD_ORIGIN = "http://127.0.0.1:9"
DASHBOARD = DASHBOARD_ORIGIN + "/dashboard"
STRANGER = "http://127.0.0.2:9/elsewhere.html"

# COREWEBVIEW2_WEB_ERROR_STATUS
CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1
CERTIFICATE_EXPIRED = 2
CERTIFICATE_IS_INVALID = 5
CANNOT_CONNECT = 12
HOST_NAME_NOT_RESOLVED = 13
RENDER_PROCESS_EXITED = 1

PREFIX = None


def texts(path):
    """The string constants of a messages header, by name, as the page shows them (escaped)."""
    found = {}
    for name, value in re.findall(r'inline constexpr std::string_view (k\w+) =\s*"((?:[^"\\]|\\.)*)"',
                                  path.read_text()):
        found[name] = html.escape(value.encode().decode("unicode_escape"), quote=True).replace("&#x27;", "&#39;")
    return found


RECOVERY = texts(MESSAGES / "lib" / "recovery_messages.hpp")
FAILURE = texts(MESSAGES / "platform" / "windows" / "webview2_messages.hpp")


def setUpModule():
    global PREFIX
    WORK.mkdir(parents=True, exist_ok=True)
    PREFIX = WinePrefix(WORK / "prefix", display=os.environ["DISPLAY"])
    PREFIX.register_standin(BIN / "EmbeddedBrowserWebView.dll")


def tearDownModule():
    if PREFIX:
        PREFIX.close()


class PreparedStandIn(StandIn):
    """A channel that plays its first commands as soon as the stand-in connects, before the
    window's view exists: how the first navigations will end."""

    def __init__(self, first_commands):
        self.first_commands = first_commands
        super().__init__()

    def _accept(self):
        connection, _ = self.listener.accept()
        for command in self.first_commands:
            connection.sendall((json.dumps(command) + "\n").encode())
        with self.lock:
            self.connection = connection
            self.lock.notify_all()
        for line in connection.makefile("r", encoding="utf-8"):
            with self.lock:
                self.records.append(json.loads(line))
                self.lock.notify_all()


def outcome(web_error_status=0, http_status=0, uri=DASHBOARD, redirect_to="", held=False):
    return {"do": "load-outcome", "uri": uri, "webErrorStatus": web_error_status, "httpStatus": http_status,
            "redirectTo": redirect_to, "held": held}


def redirected(scheme):
    return f"The server redirected the page to an address the window does not open ({scheme}:)."


def probe():
    """What the window system sees of the window titled Druvanta (window-probe.exe)."""
    return json.loads(PREFIX.run(BIN / "window-probe.exe", "Druvanta", timeout=60).stdout)


def action_base(page):
    """Where the page's buttons navigate to: its own address for them, a secret of that page."""
    found = re.search(r'data-actions="(druvanta-app://action/[0-9a-f]{32}/)"', page)
    assert found, "the app's page holds no address for its buttons"
    return found.group(1)


def field(page, element_id, tag):
    found = re.search(rf'<{tag} id="{element_id}"[^>]*>(.*?)</{tag}>', page, re.S)
    return found.group(1) if found else None


class Window:
    """druvanta-e2e.exe with a stand-in whose navigations to the dashboard end as first_outcome."""

    def __init__(self, name, first_outcome=None, first_document=DASHBOARD):
        self.standin = PreparedStandIn([first_outcome] if first_outcome else [])
        self.log = WORK / f"{name}.log"
        environment = dict(self.standin.environment(), DRUVANTA_TEST_DASHBOARD_URL=DASHBOARD)
        self.process = PREFIX.start(APP, extra_env=environment, log=self.log)
        try:
            self.standin.wait_for("navigation", timeout=120, uri=first_document)
        except AssertionError:
            try:
                self.close()
            finally:
                raise AssertionError(f"the window did not load the dashboard: {self.log.read_text(errors='replace')}")

    def play(self, command):
        number = self.standin.new_id()
        self.standin.play(dict(command, id=number))
        self.standin.wait_for("played", id=number)

    def app_page(self, mark=0, timeout=30):
        """The app's page the window showed since mark (the last one), waiting for it."""
        pages = wait_until(lambda: self.standin.since(mark, "navigate-to-string"), timeout=timeout,
                           what="the app's page")
        return pages[-1]["html"]

    def press(self, button):
        """A button of the app's page: the navigation its script starts, to the address the page
        shown last holds for it; that address."""
        address = action_base(self.app_page()) + button
        self.play({"do": "navigate", "uri": address})
        return address

    def running(self):
        return self.process.poll() is None

    def close(self):
        end_window(self.process, self.standin)


class NavigationsThatFail(unittest.TestCase):
    """One window; the dashboard fails in one way after the other, each reached through Retry."""

    @classmethod
    def setUpClass(cls):
        cls.window = Window(cls.__name__, outcome(CANNOT_CONNECT))

    @classmethod
    def tearDownClass(cls):
        cls.window.close()

    def test_each_failure_shows_the_apps_page_with_its_reason_and_retry_loads_the_dashboard_again(self):
        w = self.window
        cases = [
            # web error status or HTTP status, heading, detail
            ((CANNOT_CONNECT, 0), RECOVERY["kUnreachable"], FAILURE["kCannotConnect"]),
            ((HOST_NAME_NOT_RESOLVED, 0), RECOVERY["kNameNotFound"], FAILURE["kNameNotResolved"]),
            ((CERTIFICATE_IS_INVALID, 0), RECOVERY["kUntrusted"], "The certificate is " + RECOVERY["kCertificateOther"] + "."),
            ((CERTIFICATE_COMMON_NAME_IS_INCORRECT, 0), RECOVERY["kUntrusted"],
             "The certificate is " + RECOVERY["kCertificateWrongHost"] + "."),
            ((CERTIFICATE_EXPIRED, 0), RECOVERY["kUntrusted"], "The certificate is " + RECOVERY["kCertificateExpired"] + "."),
            ((0, 503), RECOVERY["kHttpError"], "HTTP 503 Service Unavailable"),
            ((0, 404), RECOVERY["kHttpError"], "HTTP 404 Not Found"),
        ]
        mark = 0
        for index, ((status, http_status), heading, detail) in enumerate(cases):
            with self.subTest(status=status, http=http_status):
                if index > 0:
                    w.play(outcome(status, http_status))
                    mark = w.standin.mark()
                    retry = w.press("retry")
                    # The button's own navigation is turned away; the dashboard is asked for at once.
                    cancelled = w.standin.wait_for("navigation", uri=retry, cancelled=True)
                    self.assertTrue(cancelled)
                    wait_until(lambda: any(r["uri"] == DASHBOARD for r in w.standin.since(mark, "navigate")),
                               what="Retry to load the dashboard")
                page = wait_until(lambda: (p := self._page_with(mark, heading, detail)) and p, timeout=30,
                                  what=f"the page saying {heading}")
                self.assertEqual(field(page, "address", "dd"), DASHBOARD)
                for button in ("retry", "minimize", "close"):
                    self.assertIn(f'id="{button}"', page)
                if status in (CERTIFICATE_IS_INVALID, CERTIFICATE_COMMON_NAME_IS_INCORRECT, CERTIFICATE_EXPIRED):
                    # Never a way past it: no button beyond the page's own three.
                    self.assertEqual(len(re.findall(r"<button", page)), 3)
                    self.assertEqual(field(page, "explanation", "p"), RECOVERY["kUntrustedExplained"])
        # Everything on the window's thread, nothing the stand-in leaves out.
        for event in ("wrong-thread", "unimplemented", "bad-command"):
            self.assertEqual(w.standin.of(event), [], event)

    def _page_with(self, mark, heading, detail):
        for record in reversed(self.window.standin.since(mark, "navigate-to-string")):
            page = record["html"]
            if field(page, "what", "h1") == heading and field(page, "detail", "dd") == detail:
                return page
        return None


class TheDashboardComingBack(unittest.TestCase):
    def test_the_retry_timer_loads_the_dashboard_by_itself_once_it_answers(self):
        w = Window(type(self).__name__, outcome(CANNOT_CONNECT))
        try:
            w.app_page()
            # Nobody presses anything: the timer asks for the dashboard again, after 1 s, then 2 s.
            for attempt in range(2):
                mark = w.standin.mark()
                wait_until(lambda: any(r["uri"] == DASHBOARD for r in w.standin.since(mark, "navigate")), timeout=30,
                           what=f"automatic retry {attempt + 1}")
                w.app_page(mark)
            w.play(outcome(0, 0))
            mark = w.standin.mark()
            loaded = w.standin.wait_for("navigation", timeout=30, uri=DASHBOARD, webErrorStatus=0, httpStatus=0)
            self.assertTrue(loaded)
            # The dashboard stays: its calls work, and once the window has handled the load and
            # all it posted after, no app's page followed and no further retry.
            answered = w.standin.invoke("app.name", origin=DASHBOARD_ORIGIN)
            self.assertEqual(answered, {"ok": True, "value": "Druvanta"})
            w.standin.settle()
            self.assertEqual(w.standin.since(mark, "navigate-to-string"), [])
            self.assertEqual([r["uri"] for r in w.standin.since(mark, "navigate")], [DASHBOARD])
        finally:
            w.close()


class PagesClaimingTheScheme(unittest.TestCase):
    def test_a_page_of_the_network_gets_nothing_from_the_apps_scheme(self):
        w = Window(type(self).__name__)
        try:
            for page in (DASHBOARD, STRANGER):
                w.play({"do": "navigate", "uri": page})
                mark = w.standin.mark()
                for target in ("druvanta-app://action/close", "druvanta-app://action/retry",
                               "druvanta-app://action/minimize", "druvanta-app://recovery/", "DRUVANTA-APP://action/close"):
                    with self.subTest(page=page, target=target):
                        w.play({"do": "navigate", "uri": target})
                        self.assertTrue(w.standin.of("navigation", uri=target, cancelled=True))
                # A button acts on a later turn of the window's loop: all have run by the pong.
                w.standin.settle()
                self.assertEqual(w.standin.since(mark, "navigate"), [])
                self.assertEqual(w.standin.since(mark, "navigate-to-string"), [])
                self.assertEqual(w.standin.since(mark, "controller-closed"), [])
                self.assertFalse(probe()["minimized"])
                self.assertTrue(w.running())
        finally:
            w.close()

    def test_the_apps_page_gets_no_command(self):
        w = Window(type(self).__name__, outcome(CANNOT_CONNECT))
        try:
            w.app_page()
            # Whatever origin the app's page has, it is not the dashboard's: the engine keeps its
            # calls from the bridge's scheme, and the window refuses them where one would not.
            for origin in ("null", "druvanta-app://recovery"):
                with self.subTest(origin=origin):
                    self.assertEqual(w.standin.invoke("window.close", origin=origin)["error"],
                                     "refused by the engine: origin not allowed")
                    self.assertEqual(w.standin.invoke("window.close", origin=origin, engine_checks=False),
                                     {"ok": False, "value": "Command window.close not allowed by ACL"})
            self.assertTrue(w.running())
        finally:
            w.close()


class TheNetworkCannotPressTheButtons(unittest.TestCase):
    """The dashboard answered 503; its retries are redirected to a button's address. The button
    does not act: the window stays, is not minimized, and the retries keep their pace; the app's
    page says where the server sent the window."""

    def test_a_servers_redirect_to_a_buttons_address_does_nothing(self):
        for button in ("close", "minimize", "retry"):
            with self.subTest(button=button):
                w = Window(f"{type(self).__name__}-{button}", outcome(0, 503))
                try:
                    self.assertEqual(field(w.app_page(), "detail", "dd"), "HTTP 503 Service Unavailable")
                    w.play(outcome(redirect_to=f"druvanta-app://action/{button}"))
                    mark = w.standin.mark()
                    # The automatic retries after 1 s and 2 s are redirected; each ends on the app's page.
                    for attempt in (1, 2):
                        pages = wait_until(lambda: len(w.standin.since(mark, "navigate-to-string")) >= attempt,
                                           timeout=30, what=f"the app's page after redirect {attempt}",
                                           seen=lambda: (w.running(), len(w.standin.since(mark, "navigate"))))
                        self.assertTrue(pages)
                    for record in w.standin.since(mark, "navigate-to-string"):
                        self.assertEqual(field(record["html"], "what", "h1"), RECOVERY["kHttpError"])
                        self.assertEqual(field(record["html"], "detail", "dd"), redirected("druvanta-app"))
                        self.assertEqual(field(record["html"], "address", "dd"), DASHBOARD)
                    self.assertEqual([r["uri"] for r in w.standin.since(mark, "navigate")], [DASHBOARD, DASHBOARD])
                    self.assertTrue(w.standin.of("navigation", uri=f"druvanta-app://action/{button}",
                                                 cancelled=True, redirected=True))
                    self.assertTrue(w.running())
                    self.assertFalse(probe()["minimized"])
                finally:
                    w.close()


class FirstLoadRedirectedOffTheWeb(unittest.TestCase):
    def test_the_apps_page_says_where_the_server_sent_the_window(self):
        for target, scheme in (("druvanta-app://action/close", "druvanta-app"), ("druvanta-app://recovery/", "druvanta-app"),
                               ("about:blank", "about"), ("data:text/html,elsewhere", "data")):
            with self.subTest(target=target):
                w = Window(f"{type(self).__name__}-{scheme}", outcome(redirect_to=target), first_document=target)
                try:
                    page = w.app_page()
                    self.assertEqual(field(page, "what", "h1"), RECOVERY["kHttpError"])
                    self.assertEqual(field(page, "address", "dd"), DASHBOARD)
                    self.assertEqual(field(page, "detail", "dd"), redirected(scheme))
                    self.assertEqual(w.standin.of("navigation", uri=target, cancelled=False, redirected=True), [])
                    # And the window tries again by itself.
                    wait_until(lambda: len(w.standin.of("navigate", uri=DASHBOARD)) >= 2, timeout=30,
                               what="the first automatic retry")
                    self.assertTrue(w.running())
                finally:
                    w.close()


class ErrorStatusGetsNoCommands(unittest.TestCase):
    def test_calls_of_a_page_answered_with_500_are_refused(self):
        # The page commits; its load completes (with the status) only when the test says so.
        w = Window(type(self).__name__, outcome(0, 500, held=True))
        try:
            w.standin.wait_for("navigation", uri=DASHBOARD, held=True)
            # The page's calls while its status is not known yet: none is answered then.
            calls = []
            for name in ("runtime_installed", "app.name"):
                number = w.standin.new_id()
                w.standin.play({"do": "request", "id": number, "origin": DASHBOARD_ORIGIN,
                                "uri": f"druvanta-ipc://call/{name}?args=%7B%7D", "childFrame": False,
                                "engineChecks": True})
                w.standin.wait_for("played", id=number)
                calls.append(number)
            number = w.standin.new_id()
            w.standin.play({"do": "ping", "id": number})
            w.standin.wait_for("pong", id=number)
            self.assertEqual([r for r in w.standin.of("response") if r["id"] in calls], [])
            # The status arrives: an error, and the calls are refused, none answered.
            w.play({"do": "complete-navigation"})
            for number in calls:
                refused = w.standin.wait_for("response", id=number)
                self.assertEqual(refused["status"], 403, refused)
                self.assertEqual(refused["body"], "", refused)
            self.assertEqual(field(w.app_page(), "detail", "dd"), "HTTP 500 Internal Server Error")
        finally:
            w.close()


class APageThatKeepsCrashing(unittest.TestCase):
    def test_is_reloaded_three_times_then_the_apps_page_says_so_and_its_close_ends_the_process(self):
        w = Window(type(self).__name__)
        try:
            for crash in range(3):
                mark = w.standin.mark()
                w.play({"do": "crash", "kind": RENDER_PROCESS_EXITED})
                wait_until(lambda: w.standin.since(mark, "navigate"), what=f"reload {crash + 1}")
                self.assertEqual([r["uri"] for r in w.standin.since(mark, "navigate")], [DASHBOARD])
            mark = w.standin.mark()
            w.play({"do": "crash", "kind": RENDER_PROCESS_EXITED})
            page = w.app_page(mark)
            self.assertEqual(field(page, "what", "h1"), RECOVERY["kKeepsCrashing"])
            self.assertEqual(field(page, "detail", "dd"), RECOVERY["kPageProcessCrashed"])
            self.assertEqual(field(page, "address", "dd"), DASHBOARD)
            # No reload by itself, not a stale view: the page stays until asked. The window
            # showed its page while handling the crash; what it posted then has run by the pong.
            w.standin.settle()
            self.assertEqual(w.standin.since(mark, "navigate"), [])
            w.press("retry")
            wait_until(lambda: w.standin.since(mark, "navigate"), what="Retry to load the dashboard")
            # The dashboard crashes again at once: still no more reloads this minute.
            mark = w.standin.mark()
            w.play({"do": "crash", "kind": RENDER_PROCESS_EXITED})
            w.app_page(mark)
            self.assertEqual(w.standin.since(mark, "navigate"), [])
            w.press("close")
            self.assertEqual(w.process.wait(timeout=60), 0)
            w.standin.wait_for("controller-closed")
        finally:
            w.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
