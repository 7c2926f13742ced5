"""druvanta-e2e.exe, the Windows window, under Wine and Xvfb with the stand-in WebView2 runtime:
the same answers, texts, refusals and events as the Linux window's tests, played through the
stand-in as the page, and the window itself as the window system shows it.
Usage (under xvfb-run, a 1920 x 1080 screen):
  test_window_win.py WINDOWS_BIN_DIR HOST_BIN_DIR WORK_DIR AUTOMATION_ALLOWED(ON|OFF)
Skipped (77) without the build machine's devserver in HOST_BIN_DIR (build the dev preset first)."""
import json
import os
import subprocess
import sys
import unittest
from pathlib import Path

from standin import StandIn, WinePrefix, end_window, release_server
from harness import EMPTY_STATE, check_runtime_install_events, grab_screen, not_found, ok, wait_until

BIN = Path(sys.argv.pop(1)).resolve()
HOST_BIN = Path(sys.argv.pop(1)).resolve()
WORK = Path(sys.argv.pop(1)).resolve()
AUTOMATION_ALLOWED = sys.argv.pop(1).upper() in ("ON", "1", "TRUE", "YES")
APP = BIN / "druvanta-e2e.exe"
SOURCES = Path(__file__).resolve().parent.parent.parent / "src" / "lib"
RECORDER = Path(__file__).resolve().parent.parent / "window" / "record-handler.sh"
IDENTIFIER = "com.druvanta.desktop"
# Another origin: nothing is served there, the stand-in plays its page.
STRANGER = "http://127.0.0.1:9"

if not (HOST_BIN / "devserver").exists():
    print(f"SKIP: no devserver in {HOST_BIN} (build the dev preset first)")
    sys.exit(77)

PREFIX = RELEASES = None
DASHBOARD = DASHBOARD_ORIGIN = None
OPENED = WORK / "opened.txt"


def setUpModule():
    global PREFIX, RELEASES, DASHBOARD, DASHBOARD_ORIGIN
    WORK.mkdir(parents=True, exist_ok=True)
    OPENED.unlink(missing_ok=True)
    PREFIX = WinePrefix(WORK / "prefix", display=os.environ["DISPLAY"])
    PREFIX.register_standin(BIN / "EmbeddedBrowserWebView.dll")
    # The shell's browser for web and mail addresses: a recorder, so nothing of the machine opens.
    for value in ("Browsers", "Mailers"):
        PREFIX.set_registry(r"HKCU\Software\Wine\WineBrowser", value, str(RECORDER))
    RELEASES = release_server(HOST_BIN / "devserver", BIN, WORK / "releases")
    DASHBOARD_ORIGIN = RELEASES.base
    DASHBOARD = RELEASES.base + "/dashboard"


def tearDownModule():
    if RELEASES:
        RELEASES.close()
    if PREFIX:
        PREFIX.close()


def acl(name):
    return {"ok": False, "value": f"Command {name} not allowed by ACL"}


TWELVE = ("install_runtime", "update_runtime", "install_engine", "update_engine", "rollback_runtime", "rollback_engine",
          "remove_runtime", "remove_engine", "runtime_state", "runtime_installed", "start_runtime", "stop_runtime")
NOTHING_TO_ROLL_BACK = {"ok": False, "value": "nothing to roll back: no previous version retained"}

class Window:
    """druvanta-e2e.exe started in the prefix with a stand-in channel of its own; ready once it
    asked the runtime for the dashboard."""

    def __init__(self, arguments=(), name="window"):
        self.standin = StandIn()
        self.log = WORK / f"{name}.log"
        environment = dict(self.standin.environment(), DRUVANTA_TEST_DASHBOARD_URL=DASHBOARD,
                           DRUVANTA_TEST_RELEASE_BASE_URL=RELEASES.base, DRUVANTA_TEST_OPENED=str(OPENED))
        self.process = PREFIX.start(APP, *arguments, extra_env=environment, log=self.log)
        try:
            self.standin.wait_for("navigation", timeout=120, uri=DASHBOARD)
        except AssertionError:
            try:
                self.close()
            finally:
                raise AssertionError(f"the window did not load the dashboard: {self.log.read_text(errors='replace')}")

    def invoke(self, name, args=None, origin="dashboard", **options):
        return self.standin.invoke(name, args, origin=DASHBOARD_ORIGIN if origin == "dashboard" else origin, **options)

    def open(self, uri):
        """The page goes to uri (a link, a script), as the runtime reports it."""
        mark = self.standin.mark()
        self.standin.play({"do": "navigate", "uri": uri})
        wait_until(lambda: any(r["uri"] == uri for r in self.standin.since(mark, "navigation")), what=uri)

    def running(self):
        return self.process.poll() is None

    def close(self):
        end_window(self.process, self.standin)


def probe(*resize):
    """What the window system sees of the window titled Druvanta (window-probe.exe)."""
    result = PREFIX.run(BIN / "window-probe.exe", "Druvanta", *resize, timeout=60)
    return json.loads(result.stdout)


def settings_of(standin):
    return {r["name"]: r["value"] for r in standin.of("setting")}


class WindowSession(unittest.TestCase):
    """One window per class."""
    arguments = ()

    @classmethod
    def setUpClass(cls):
        cls.window = Window(cls.arguments, name=cls.__name__)

    @classmethod
    def tearDownClass(cls):
        cls.window.close()


class TheDashboard(WindowSession):
    def setUp(self):
        # A fresh dashboard document for each test, as the Linux tests open the page afresh.
        self.window.open(DASHBOARD)

    def test_asks_the_runtime_for_what_the_page_needs_before_the_first_load(self):
        s = self.window.standin
        environment = s.of("environment")[0]
        local = PREFIX.expand("%LOCALAPPDATA%")
        self.assertEqual(environment["userDataFolder"], f"{local}\\{IDENTIFIER}\\WebView2")
        self.assertEqual(environment["schemes"], [{"name": "druvanta-ipc", "treatAsSecure": True,
                                                   "hasAuthorityComponent": True,
                                                   "allowedOrigins": [DASHBOARD_ORIGIN]}])
        self.assertEqual(settings_of(s), {"IsWebMessageEnabled": False, "AreHostObjectsAllowed": False,
                                          "IsStatusBarEnabled": False, "AreDevToolsEnabled": AUTOMATION_ALLOWED,
                                          # Only release builds turn the default menus off.
                                          "AreDefaultContextMenusEnabled": True})
        filters = s.of("filter")
        self.assertEqual([(f["uri"], f["context"], f["withSourceKinds"], f.get("sourceKinds")) for f in filters],
                         [("druvanta-ipc:*", 0, True, 0xFFFFFFFF)])
        scripts = [r["script"] for r in s.of("document-script")]
        for source in ("page_bridge.js", "link_opener.js"):
            with self.subTest(script=source):
                text = (SOURCES / source).read_text()
                self.assertTrue(any(text.strip() in script for script in scripts), source)
        # Scripts, filter and handlers are in place before the first navigation.
        with s.lock:
            records = list(s.records)
        first_navigation = next(i for i, r in enumerate(records) if r["event"] == "navigate")
        before = records[:first_navigation]
        self.assertEqual(sum(r["event"] == "document-script" for r in before), len(scripts))
        self.assertTrue(any(r["event"] == "filter" for r in before))
        handled = {r["name"] for r in before if r["event"] == "handler-added"}
        self.assertLessEqual({"WebResourceRequested", "ContentLoading", "NewWindowRequested", "WindowCloseRequested",
                              "ProcessFailed"}, handled)
        # Everything on the window's thread, nothing the stand-in leaves out.
        for event in ("wrong-thread", "unimplemented", "call-after-close", "bad-command"):
            with self.subTest(event=event):
                self.assertEqual(s.of(event), [])

    def test_reads_the_state_and_installs_with_progress_in_order(self):
        w = self.window
        self.assertEqual(w.invoke("event.listen", {"event": "installer://progress"}), ok(None))
        self.assertEqual(w.invoke("runtime_state"), ok(EMPTY_STATE))
        self.assertEqual(w.invoke("runtime_installed"), ok(False))
        self.assertEqual(w.invoke("install_engine"), {"ok": False, "value": "Install the runtime before installing an engine"})
        mark = w.standin.mark()
        self.assertEqual(w.invoke("install_runtime", timeout=240), ok("0.3.0"))
        events = wait_until(lambda: (e := w.standin.delivered(mark)) and e[-1][1]["phase"] == "done" and e,
                            what="the done event")
        self.assertEqual({(name, origin) for name, _, origin in events}, {("installer://progress", DASHBOARD_ORIGIN)})
        check_runtime_install_events(self, [payload for _, payload, _ in events])
        self.assertEqual(w.invoke("runtime_installed"), ok(True))
        self.assertEqual(w.invoke("runtime_state")["value"]["runtimeVersion"], "0.3.0")
        self.assertEqual(w.invoke("stop_runtime"), ok(None))
        self.assertEqual(w.invoke("remove_runtime"), ok(None))
        self.assertEqual(w.invoke("rollback_runtime"), {"ok": False, "value": "nothing to roll back: no previous version retained"})
        self.assertEqual(w.invoke("start_runtime"), {"ok": False, "value": "Could not resolve the runtime directory"})

    def test_the_other_commands_answer_through_the_bridge(self):
        w = self.window
        self.assertEqual(w.invoke("runtime_installed"), ok(False))
        steps = [("rollback_runtime", NOTHING_TO_ROLL_BACK), ("rollback_engine", NOTHING_TO_ROLL_BACK),
                 ("remove_engine", ok(None)), ("update_runtime", ok("0.3.0")), ("install_engine", ok("1.0.0")),
                 ("update_engine", ok("1.0.0")), ("rollback_engine", NOTHING_TO_ROLL_BACK)]
        for name, answer in steps:
            with self.subTest(name=name):
                self.assertEqual(w.invoke(name, timeout=240), answer)
        engines = w.invoke("runtime_state")["value"]["engines"]
        self.assertEqual(engines, [{"engine": "mlx", "version": None, "previous": None},
                                   {"engine": "cuda", "version": "1.0.0", "previous": None}])
        for name in ("remove_engine", "remove_runtime"):
            with self.subTest(name=name):
                self.assertEqual(w.invoke(name), ok(None))
        self.assertEqual(w.invoke("runtime_state"), ok(EMPTY_STATE))

    def test_unknown_names_and_builtins_outside_the_set(self):
        w = self.window
        for name in ("Runtime_State", "runtime_state ", "install_runtimes", "no.such.thing", "a\u0000b"):
            with self.subTest(name=name):
                self.assertEqual(w.invoke(name), not_found(name))
        for name in ("window.set_title", "window.set_size"):
            with self.subTest(name=name):
                self.assertEqual(w.invoke(name, {"title": "x", "width": 10, "height": 10}), acl(name))

    def test_granted_builtins_answer(self):
        w = self.window
        self.assertEqual(w.invoke("app.name"), ok("Druvanta"))
        self.assertEqual(w.invoke("app.version"), ok("0.3.0"))
        self.assertEqual(w.invoke("window.inner_size"), ok({"width": 1440, "height": 900}))
        self.assertEqual(w.invoke("window.is_maximized"), ok(False))
        self.assertIn(w.invoke("window.theme")["value"], ("light", "dark"))
        self.assertEqual(w.invoke("deep_link.get_current"), ok(None))

    def test_the_opener_takes_only_its_schemes(self):
        w = self.window
        for url in ("tel:+15550100", "file:///etc/passwd", "druvanta://open", "javascript:alert(1)"):
            with self.subTest(url=url):
                self.assertEqual(w.invoke("opener.open_url", {"url": url}), acl("opener.open_url"))
        before = OPENED.read_text().splitlines() if OPENED.exists() else []
        self.assertEqual(w.invoke("opener.open_url", {"url": "https://links.druvanta.example/docs"}), ok(None))
        wait_until(lambda: OPENED.exists() and len(OPENED.read_text().splitlines()) > len(before),
                   what="the shell's browser to be asked")
        self.assertEqual(OPENED.read_text().splitlines()[len(before):], ["https://links.druvanta.example/docs"])

    def test_events_the_page_emits_come_back_to_its_listeners_until_a_new_document(self):
        w = self.window
        self.assertEqual(w.invoke("event.listen", {"event": "test://echo"}), ok(None))
        mark = w.standin.mark()
        self.assertEqual(w.invoke("event.emit", {"event": "test://echo", "payload": {"a": [1, "</script>"]}}), ok(None))
        delivered = wait_until(lambda: w.standin.delivered(mark), what="the event's delivery")
        self.assertEqual(delivered, [("test://echo", {"a": [1, "</script>"]}, DASHBOARD_ORIGIN)])
        # A new document: the listeners went with the old one.
        w.standin.play({"do": "content-loading"})
        mark = w.standin.mark()
        self.assertEqual(w.invoke("event.emit", {"event": "test://echo", "payload": 2}), ok(None))
        self.assertEqual(w.invoke("app.name"), ok("Druvanta"))
        self.assertEqual(w.standin.delivered(mark), [])

    def test_a_burst_of_calls_gets_every_answer(self):
        s = self.window.standin
        numbers = []
        for i in range(500):
            numbers.append(s.new_id())
            name = "runtime_installed" if i % 2 else f"x{i}"
            s.play({"do": "request", "id": numbers[-1], "uri": f"druvanta-ipc://call/{name}?args=%7B%7D",
                    "origin": DASHBOARD_ORIGIN, "childFrame": False, "engineChecks": True})
        answers = [json.loads(s.wait_for("response", timeout=120, id=n)["body"]) for n in numbers]
        self.assertEqual(answers[1], ok(False))
        self.assertEqual(answers[0], not_found("x0"))
        self.assertEqual(sum(a == ok(False) for a in answers), 250)

    def test_a_page_of_another_origin_is_refused(self):
        w = self.window
        # The engine does not let its fetch() reach the scheme at all...
        self.assertEqual(w.invoke("runtime_state", origin=STRANGER)["error"], "refused by the engine: origin not allowed")
        # ...and the window refuses it itself where an engine would let it through.
        w.open(STRANGER + "/elsewhere/page.html")
        for name in TWELVE + ("window.close", "window.minimize", "deep_link.get_current", "event.listen",
                              "opener.open_url", "app.name"):
            with self.subTest(name=name):
                self.assertEqual(w.invoke(name, {"url": "https://x.example", "event": "installer://progress"},
                                          origin=STRANGER, engine_checks=False), acl(name))
        self.assertEqual(w.invoke("no_such_command", origin=STRANGER, engine_checks=False), not_found("no_such_command"))
        self.assertTrue(w.running())

    def test_a_foreign_frame_inside_the_dashboard_is_refused(self):
        w = self.window
        self.assertEqual(w.invoke("runtime_state", origin=STRANGER, child_frame=True)["error"],
                         "refused by the engine: origin not allowed")
        self.assertEqual(w.invoke("runtime_state", origin=STRANGER, child_frame=True, engine_checks=False),
                         acl("runtime_state"))
        self.assertEqual(w.invoke("window.close", origin=STRANGER, child_frame=True, engine_checks=False),
                         acl("window.close"))
        # The dashboard's own frames are served as the top document is.
        self.assertEqual(w.invoke("runtime_installed", child_frame=True), ok(False))
        self.assertTrue(w.running())

    def test_a_request_without_origin_runs_nothing(self):
        # An image load carries no Origin: it must run nothing (here: close the window).
        refused = self.window.standin.request("druvanta-ipc://call/window.close?args=%7B%7D")
        self.assertEqual((refused["status"], refused["body"]), (403, ""))
        self.assertEqual(self.window.invoke("app.name"), ok("Druvanta"))
        self.assertTrue(self.window.running())

    def test_oversized_arguments_are_refused_and_the_window_goes_on(self):
        self.assertEqual(self.window.invoke("event.emit", {"event": "x", "payload": "a" * 300_000}),
                         {"ok": False, "value": "page call too large"})
        self.assertEqual(self.window.invoke("runtime_installed"), ok(False))

    def test_answers_carry_the_sender_and_are_never_cached(self):
        answered = self.window.standin.request("druvanta-ipc://call/app.name?args=%7B%7D", origin=DASHBOARD_ORIGIN)
        self.assertEqual((answered["status"], answered["deferred"]), (200, True))
        headers = dict(line.split(": ", 1) for line in answered["headers"].split("\r\n"))
        self.assertEqual(headers, {"Content-Type": "application/json", "Access-Control-Allow-Origin": DASHBOARD_ORIGIN,
                                   "Cache-Control": "no-store"})

    def test_an_answer_for_a_page_that_went_away_changes_nothing(self):
        w = self.window
        s = w.standin
        for name in ("install_runtime", "runtime_state"):
            s.play({"do": "request", "id": s.new_id(), "uri": f"druvanta-ipc://call/{name}?args=%7B%7D",
                    "origin": DASHBOARD_ORIGIN})
        w.open(DASHBOARD + "/second.html")
        self.assertEqual(w.invoke("remove_runtime", timeout=240), ok(None))
        self.assertEqual(w.invoke("app.name"), ok("Druvanta"))
        self.assertEqual(w.invoke("runtime_installed"), ok(False))

    def test_no_page_opens_a_window(self):
        s = self.window.standin
        for uri in ("https://popup.druvanta.example/", DASHBOARD + "/second.html"):
            with self.subTest(uri=uri):
                number = s.new_id()
                s.play({"do": "new-window", "id": number, "uri": uri})
                record = s.wait_for("new-window", id=number)
                self.assertEqual((record["handled"], record["newWindow"], record["popupOpened"]), (True, False, False))
        self.assertEqual(probe()["count"], 1)


class TheProcess(WindowSession):
    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        # The next window finds no runtime installed, as this one did.
        cleaner = Window(name="cleanup")
        try:
            cleaner.invoke("remove_runtime")
        finally:
            cleaner.close()

    def test_closing_the_window_stops_the_runtime_it_started_and_ends_the_process(self):
        w = self.window
        self.assertEqual(w.invoke("stop_runtime"), ok(None))
        self.assertEqual(w.invoke("install_runtime", timeout=240), ok("0.3.0"))
        self.assertEqual(w.invoke("start_runtime"), ok(True))
        self.assertEqual(w.invoke("start_runtime"), ok(True))
        runtime = "druvanta-runtime"
        self.assertEqual(len(wait_until(lambda: PREFIX.processes(runtime), what="the runtime to run")), 1)
        self.assertEqual(w.invoke("stop_runtime"), ok(None))
        wait_until(lambda: not PREFIX.processes(runtime), what="stop_runtime to end the runtime")
        self.assertEqual(w.invoke("start_runtime"), ok(True))
        wait_until(lambda: PREFIX.processes(runtime), what="the runtime to run again")
        # The window may be gone before its answer.
        w.standin.play({"do": "request", "id": w.standin.new_id(), "uri": "druvanta-ipc://call/window.close?args=%7B%7D",
                        "origin": DASHBOARD_ORIGIN})
        self.assertEqual(w.process.wait(timeout=60), 0)
        w.standin.wait_for("controller-closed")
        wait_until(lambda: not PREFIX.processes(runtime), timeout=30, what="the exit to end the runtime")
        self.assertEqual(w.standin.of("call-after-close"), [])


class TheWindowItself(WindowSession):
    def test_is_one_frameless_window_at_its_size_held_above_its_minimum(self):
        seen = probe()
        self.assertEqual(seen["count"], 1)
        self.assertEqual(seen["dpi"], 96)
        # 1440 x 900, centred on the 1920 x 1080 screen, all of it client area (no frame drawn).
        self.assertEqual((seen["left"], seen["top"], seen["right"], seen["bottom"]), (240, 90, 1680, 990))
        self.assertEqual((seen["clientWidth"], seen["clientHeight"]), (1440, 900))
        self.assertTrue(seen["thickFrame"])  # resize borders kept
        bounds = wait_until(lambda: self.window.standin.of("bounds") and self.window.standin.of("bounds")[-1],
                            what="the view's bounds")
        self.assertEqual((bounds["left"], bounds["top"], bounds["right"], bounds["bottom"]), (0, 0, 1440, 900))
        x_info = x_window("Druvanta")
        self.assertIn("Width: 1440", x_info)
        self.assertIn("Height: 900", x_info)
        grab_screen(WORK / "window-96dpi.png")
        # Smaller than the minimum: held at 1024 x 700, and the view follows.
        smaller = probe("300", "200")
        self.assertEqual((smaller["right"] - smaller["left"], smaller["bottom"] - smaller["top"]), (1024, 700))
        wait_until(lambda: self.window.standin.of("bounds")[-1]["right"] == 1024, what="the view to follow")
        self.assertEqual(self.window.standin.of("bounds")[-1]["bottom"], 700)
        self.assertEqual(self.window.invoke("window.inner_size"), ok({"width": 1024, "height": 700}))

    def test_zz_a_script_closing_the_page_ends_the_process(self):
        w = self.window
        w.standin.play({"do": "close-request"})
        self.assertEqual(w.process.wait(timeout=60), 0)
        w.standin.wait_for("controller-closed")
        self.assertEqual(w.standin.of("call-after-close"), [])
        self.assertEqual([b for b in w.standin.of("bounds") if b["afterClose"]], [])


class AtHighDpi(unittest.TestCase):
    """At 144 DPI the window, scaled by 1.5, would run off the screen: it is clamped to the work area."""

    @classmethod
    def setUpClass(cls):
        PREFIX.set_dpi(144)
        try:
            cls.window = Window(name=cls.__name__)
        except BaseException:
            PREFIX.set_dpi(96)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.window.close()
        PREFIX.set_dpi(96)

    def test_the_window_is_clamped_to_the_work_area_and_its_minimum_scaled(self):
        seen = probe()
        self.assertEqual(seen["dpi"], 144)
        self.assertEqual((seen["left"], seen["top"], seen["right"], seen["bottom"]), (0, 0, 1920, 1080))
        bounds = self.window.standin.of("bounds")[-1]
        self.assertEqual((bounds["right"], bounds["bottom"]), (1920, 1080))
        grab_screen(WORK / "window-144dpi.png")
        smaller = probe("300", "200")
        self.assertEqual((smaller["right"] - smaller["left"], smaller["bottom"] - smaller["top"]), (1536, 1050))


class StartedWithADeepLink(WindowSession):
    arguments = ("druvanta://open/model?id=42&name=a%20b",)

    def test_the_page_reads_the_link(self):
        self.assertEqual(self.window.invoke("deep_link.get_current"), ok("druvanta://open/model?id=42&name=a%20b"))


class ALaterStart(WindowSession):
    """A later start of the program by the same user (in the same prefix) hands its link to the
    running window and ends without a window of its own."""

    def test_hands_its_link_over_and_ends(self):
        w = self.window
        self.assertEqual(w.invoke("event.listen", {"event": "deep-link://opened"}), ok(None))
        running = sorted(PREFIX.processes(APP.name))
        mark = w.standin.mark()
        link = "druvanta://open/model?id=42&name=a%20b"
        later = PREFIX.run(APP, link, timeout=120)
        self.assertEqual(later.returncode, 0, later.stdout + later.stderr)
        delivered = wait_until(lambda: w.standin.delivered(mark), what="the link's delivery")
        self.assertEqual(delivered, [("deep-link://opened", link, DASHBOARD_ORIGIN)])
        self.assertEqual(w.invoke("deep_link.get_current"), ok(link))
        self.assertEqual(sorted(PREFIX.processes(APP.name)), running)

        # Without a link it only brings the window to the front: the link stays.
        mark = w.standin.mark()
        later = PREFIX.run(APP, timeout=120)
        self.assertEqual(later.returncode, 0, later.stdout + later.stderr)
        self.assertEqual(w.invoke("deep_link.get_current"), ok(link))
        w.standin.settle()
        self.assertEqual(w.standin.delivered(mark), [])
        self.assertEqual(sorted(PREFIX.processes(APP.name)), running)


class TheCrashedPage(WindowSession):
    def test_is_reloaded_at_most_three_times_a_minute_without_its_listeners(self):
        w = self.window
        self.assertEqual(w.invoke("event.listen", {"event": "test://echo"}), ok(None))
        for crash in range(4):
            with self.subTest(crash=crash):
                mark = w.standin.mark()
                number = w.standin.new_id()
                w.standin.play({"do": "crash", "id": number, "kind": 1})  # the renderer's process exited
                w.standin.wait_for("played", id=number)
                if crash < 3:
                    wait_until(lambda: w.standin.since(mark, "navigate"), what="the reload")
                    self.assertEqual([r["uri"] for r in w.standin.since(mark, "navigate")], [DASHBOARD])
                else:
                    # The fourth within the minute: the app's page instead of a reload.
                    wait_until(lambda: w.standin.since(mark, "navigate-to-string"), what="the app's page")
                    w.standin.settle()
                    self.assertEqual(w.standin.since(mark, "navigate"), [])
        mark = w.standin.mark()
        self.assertEqual(w.invoke("event.emit", {"event": "test://echo", "payload": 1}), ok(None))
        self.assertEqual(w.invoke("app.name"), ok("Druvanta"))
        self.assertEqual(w.standin.delivered(mark), [])

    def test_the_browser_process_gone_ends_the_window(self):
        w = self.window
        w.standin.play({"do": "crash", "kind": 0})  # the browser process exited
        self.assertEqual(w.process.wait(timeout=60), 0)


def x_window(name):
    """xwininfo of the top-level X window of that name."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    for line in tree.splitlines():
        if f'"{name}"' in line:
            return subprocess.run(["xwininfo", "-id", line.split()[0]], capture_output=True, text=True, check=True).stdout
    raise AssertionError(f"no X window named {name}: {tree}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
