"""The desktop window as a person uses it: the real app under Xvfb, driven by WebKitWebDriver.
Usage: test_window.py BIN_DIR   (run under xvfb-run)"""
import os
import re
import shutil
import signal
import subprocess
import sys
import unittest
from pathlib import Path

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from harness import EMPTY_STATE, IDENTIFIER, Home, PageServer, ReleaseServer, Window, check_runtime_install_events, \
    kill_trees, not_found, ok, wait_until, xprop

BIN = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else Path("build/dev/bin").resolve()
APP = BIN / "druvanta-e2e"
# The test pages, served for the whole run on ports the system chose: PAGES is the dashboard's
# origin, STRANGER serves the same pages as another origin (the dashboard page frames it: its
# address travels in the query). The window's test build is told both addresses by each Home.
PAGES = PageServer()
STRANGER_PAGES = PageServer()
STRANGER = STRANGER_PAGES.base
DASHBOARD = f"{PAGES.base}/dashboard/?stranger={STRANGER_PAGES.port}"


def new_home():
    home = Home()
    home.dashboard_url = DASHBOARD
    return home


def release_server(home):
    releases = ReleaseServer(BIN / "devserver", home)
    home.release_base_url = releases.base
    return releases


def acl(name):
    return {"ok": False, "value": f"Command {name} not allowed by ACL"}


class WindowSession(unittest.TestCase):
    """One window per class, each with its own HOME and XDG tree and servers."""
    arguments = ()

    @classmethod
    def setUpClass(cls):
        cls.home = new_home()
        cls.releases = release_server(cls.home)
        cls.window = Window(APP, cls.home, cls.arguments)

    @classmethod
    def tearDownClass(cls):
        # A window that does not end fails the class; the servers and the tree go all the same.
        try:
            cls.window.close()
        finally:
            cls.releases.close()
            cls.home.close()

    def setUp(self):
        self.window.open(DASHBOARD)


class TheDashboard(WindowSession):
    def test_reads_the_state_and_installs_with_progress_in_order(self):
        w = self.window
        self.assertEqual(w.invoke("runtime_state"), ok(EMPTY_STATE))
        self.assertEqual(w.invoke("runtime_installed"), ok(False))
        self.assertEqual(w.invoke("install_engine"), {"ok": False, "value": "Install the runtime before installing an engine"})
        self.assertEqual(w.invoke("install_runtime"), ok("0.3.0"))
        events = wait_until(lambda: (e := w.driver.execute_script("return window.progress")) and e[-1]["phase"] == "done" and e,
                            what="the done event")
        check_runtime_install_events(self, events)
        self.assertEqual(w.invoke("runtime_installed"), ok(True))
        self.assertEqual(w.invoke("runtime_state")["value"]["runtimeVersion"], "0.3.0")
        self.assertEqual(w.invoke("remove_runtime"), ok(None))

    def test_unknown_names_and_builtins_outside_the_set(self):
        w = self.window
        for name in ("Runtime_State", "runtime_state ", "install_runtimes", "no.such.thing", "a\u0000b"):
            with self.subTest(name=name):
                self.assertEqual(w.invoke(name), not_found(name))
        for name in ("window.set_title", "window.set_size"):
            with self.subTest(name=name):
                self.assertEqual(w.invoke(name, {"title": "x", "width": 10, "height": 10}), acl(name))
        self.assertEqual(w.driver.title, "Test dashboard")

    def test_granted_builtins_answer(self):
        w = self.window
        self.assertEqual(w.invoke("app.name"), ok("Druvanta"))
        self.assertEqual(w.invoke("app.version"), ok("0.3.0"))
        self.assertEqual(w.invoke("window.inner_size"), ok({"width": 1440, "height": 900}))
        self.assertEqual(w.invoke("window.is_maximized"), ok(False))
        self.assertIn(w.invoke("window.theme")["value"], ("light", "dark"))
        self.assertEqual(w.invoke("deep_link.get_current"), ok(None))
        self.assertEqual(w.invoke("opener.open_url", {"url": "tel:+15550100"}), acl("opener.open_url"))
        self.assertEqual(w.invoke("opener.open_url", {"url": "file:///etc/passwd"}), acl("opener.open_url"))

    def test_events_the_page_emits_come_back_to_its_listeners(self):
        got = self.window.driver.execute_async_script(
            "const done = arguments[0];"
            "const stop = window.druvanta.listen('test://echo', (p) => { stop(); done(p); });"
            "window.druvanta.invoke('event.emit', {event: 'test://echo', payload: {a: [1, '</script>']}});")
        self.assertEqual(got, {"a": [1, "</script>"]})

    def test_a_burst_of_calls_gets_every_answer(self):
        answers = self.window.driver.execute_async_script(
            "const done = arguments[0];"
            "Promise.all(Array.from({length: 500}, (_, i) => window.druvanta.invoke(i % 2 ? 'runtime_installed' : 'x' + i)"
            "  .then(v => v, e => e))).then(done);")
        self.assertEqual(len(answers), 500)
        self.assertEqual(answers[1], False)
        self.assertEqual(answers[0], "Command x0 not found")

    def test_a_page_of_another_origin_is_refused(self):
        w = self.window
        w.open(STRANGER + "/elsewhere/page.html")
        for name in ("runtime_state", "remove_runtime", "window.close", "window.minimize", "deep_link.get_current",
                     "event.listen", "opener.open_url"):
            with self.subTest(name=name):
                self.assertEqual(w.invoke(name, {"url": "https://x.example", "event": "installer://progress"}), acl(name))
        self.assertEqual(w.invoke("no_such_command"), not_found("no_such_command"))
        self.assertEqual(w.driver.title, "Another origin")

    def test_a_foreign_frame_inside_the_dashboard_is_refused(self):
        w = self.window
        frame = w.driver.find_element("id", "foreign-frame")
        w.driver.switch_to.frame(frame)
        try:
            wait_until(lambda: w.driver.execute_script("return document.readyState") == "complete", what="the frame")
            self.assertEqual(w.invoke("runtime_state"), acl("runtime_state"))
            self.assertEqual(w.invoke("window.close"), acl("window.close"))
        finally:
            w.driver.switch_to.default_content()
        self.assertEqual(w.invoke("runtime_installed"), ok(False))

    def test_a_request_without_origin_or_outside_fetch_is_refused(self):
        # An image load carries no Origin: it must run nothing (here: close the window).
        result = self.window.driver.execute_async_script(
            "const done = arguments[0]; const img = new Image();"
            "img.onload = () => done('loaded'); img.onerror = () => done('refused');"
            "img.src = 'druvanta-ipc://call/window.close';")
        self.assertEqual(result, "refused")
        self.assertEqual(self.window.invoke("app.name"), ok("Druvanta"))

    def test_oversized_arguments_are_refused_and_the_window_goes_on(self):
        self.assertEqual(self.window.invoke("event.emit", {"event": "x", "payload": "a" * 300_000}),
                         {"ok": False, "value": "page call too large"})
        self.assertEqual(self.window.invoke("runtime_installed"), ok(False))

    def test_an_answer_for_a_page_that_went_away_is_dropped(self):
        w = self.window
        w.driver.execute_script("window.druvanta.invoke('install_runtime'); window.druvanta.invoke('runtime_state');"
                                "location.href = '/dashboard/second.html';")
        wait_until(lambda: w.driver.title == "Second page", what="the second page")
        self.assertEqual(w.invoke("remove_runtime"), ok(None))
        self.assertEqual(w.invoke("app.name"), ok("Druvanta"))

    def test_links(self):
        w = self.window
        before = len(self.home.opened_addresses())
        w.driver.find_element("id", "tel-link").click()
        w.driver.find_element("id", "file-link").click()
        w.driver.find_element("id", "handled-link").click()
        w.driver.find_element("id", "blank-link").click()
        wait_until(lambda: len(self.home.opened_addresses()) > before, what="the browser to be asked")
        # A click inside an anchor without a target, with Ctrl held, also asks for a new window.
        ActionChains(w.driver).key_down(Keys.CONTROL).click(w.driver.find_element("id", "ctrl-link-inner")) \
            .key_up(Keys.CONTROL).perform()
        # The desktop recorded the Ctrl click after the app had handed on (or kept) every click
        # before it: a tel:, file: or handled link it passed on would be on the list by now.
        wait_until(lambda: len(self.home.opened_addresses()) > before + 1, what="the browser to be asked again")
        self.assertEqual(self.home.opened_addresses()[before:],
                         ["https://links.druvanta.example/docs", "https://ctrl.druvanta.example/"])
        self.assertEqual(w.driver.current_url, DASHBOARD)
        self.assertEqual(len(w.driver.window_handles), 1)
        # window.open returns once the window has decided on the new view: null, none made.
        self.assertIsNone(w.driver.execute_script("return window.open('https://popup.druvanta.example/')"))
        self.assertEqual(len(w.driver.window_handles), 1)
        w.driver.find_element("id", "same-link").click()
        wait_until(lambda: w.driver.title == "Second page", what="the link to load in the window")

    def test_the_window_is_frameless_and_sized(self):
        info, props = xprop("Druvanta", "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS", "WM_CLASS", "_NET_WM_ICON")
        self.assertIn("Width: 1440", info)
        self.assertIn("Height: 900", info)
        # Centred on the 1920 x 1080 screen the tests run on.
        self.assertIn("Absolute upper-left X:  240", info)
        self.assertIn("Absolute upper-left Y:  90", info)
        self.assertRegex(props, r"program specified minimum size: 1024 by 700")
        # Motif hints: flags with decorations set (bit 1), decorations 0.
        motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props).group(1)
        fields = [int(x, 16) if x.strip().startswith("0x") else int(x) for x in motif.split(",")]
        self.assertTrue(fields[0] & 2)
        self.assertEqual(fields[2], 0)
        self.assertIn(f'"{IDENTIFIER}", "{IDENTIFIER}"', props)
        self.assertIn("Icon (128 x 128)", props)

    def test_the_url_scheme_is_registered(self):
        # A development build is no package: it writes a user entry of its own, unquoted.
        entry = (self.home.data / "applications" / f"{IDENTIFIER}-user.desktop").read_text()
        self.assertIn(f'Exec={APP} %u\n', entry)
        self.assertIn("MimeType=x-scheme-handler/druvanta;\n", entry)
        self.assertIn(f"StartupWMClass={IDENTIFIER}\n", entry)
        mimeapps = (self.home.config / "mimeapps.list").read_text()
        self.assertRegex(mimeapps, rf"x-scheme-handler/druvanta={re.escape(IDENTIFIER)}-user\.desktop")
        self.assertIn("x-scheme-handler/https=test-recorder.desktop", mimeapps)


class StartedWithADeepLink(WindowSession):
    arguments = ("druvanta://open/model?id=42&name=a%20b",)

    def test_the_page_reads_the_link(self):
        self.assertEqual(self.window.invoke("deep_link.get_current"), ok("druvanta://open/model?id=42&name=a%20b"))


class OneWindowPerUser(unittest.TestCase):
    """A later start of the program by the same user hands its link to the running window and
    ends; each test runs its own copy of the program, so its processes are told apart."""

    def setUp(self):
        self.home = new_home()
        self.app = self.home.dir / "druvanta-single"
        shutil.copy2(APP, self.app)
        self.window = None

    def tearDown(self):
        try:
            if self.window:
                self.window.close()
        finally:
            self.home.close()

    def start_again(self, *arguments):
        return subprocess.run([str(self.app), *arguments], env=self.home.environment(), capture_output=True,
                              text=True, timeout=60)

    def programs_running(self):
        found = subprocess.run(["pgrep", "-f", str(self.app)], capture_output=True, text=True).stdout.split()
        return sorted(int(pid) for pid in found)

    def open_window(self, *arguments):
        self.window = Window(self.app, self.home, arguments)
        self.window.open(DASHBOARD)
        # Every link handed over from here on, as the page's own listener got it.
        self.window.script("window.__opened = [];"
                           "window.druvanta.listen('deep-link://opened', (link) => window.__opened.push(link));")
        # A call waits for the listeners registered before it: the listener is in place after it.
        self.assertEqual(self.window.invoke("app.name"), ok("Druvanta"))
        return self.window

    def opened(self):
        return self.window.script("return window.__opened")

    def test_a_later_start_hands_its_link_over_and_ends(self):
        window = self.open_window()
        running = self.programs_running()
        self.assertEqual(running, [pid for pid, _ in window.processes()])
        link = "druvanta://open/model?id=42&name=a%20b"
        second = self.start_again(link)
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        wait_until(self.opened, what="the page's listener to get the link", seen=self.opened)
        self.assertEqual(self.opened(), [link])
        self.assertEqual(window.invoke("deep_link.get_current"), ok(link))
        self.assertEqual(self.programs_running(), running)

        # Without a link the later start only brings the window to the front: the link stays.
        second = self.start_again("--automation")
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        third = self.start_again("DRUVANTA:next")
        self.assertEqual(third.returncode, 0, third.stderr)
        wait_until(lambda: len(self.opened()) == 2, what="the second link", seen=self.opened)
        self.assertEqual(self.opened(), [link, "DRUVANTA:next"])
        self.assertEqual(window.invoke("deep_link.get_current"), ok("DRUVANTA:next"))
        self.assertEqual(self.programs_running(), running)

    def test_a_killed_window_leaves_nothing_that_stops_the_next_one(self):
        killed = subprocess.Popen([str(self.app)], env=self.home.environment(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        socket = self.home.runtime / IDENTIFIER / "instance.socket"
        wait_until(socket.exists, what="the instance's socket")
        kill_trees([killed.pid])
        killed.wait(timeout=10)
        self.assertTrue(socket.exists())

        window = self.open_window("druvanta://after/the-crash")
        self.assertEqual(window.invoke("deep_link.get_current"), ok("druvanta://after/the-crash"))
        second = self.start_again("druvanta://handed")
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        wait_until(self.opened, what="the page's listener to get the link", seen=self.opened)
        self.assertEqual(window.invoke("deep_link.get_current"), ok("druvanta://handed"))


class TheProcess(unittest.TestCase):
    """Start and end of the process itself, without a driver."""

    def setUp(self):
        self.home = new_home()

    def tearDown(self):
        self.home.close()

    def start(self, binary, env=None):
        return subprocess.Popen([str(binary)], env=env or self.home.environment(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def test_a_moved_executable_rewrites_the_entry_and_sigterm_ends_it(self):
        moved_dir = self.home.dir / "my apps" / "it's \"$here\""
        moved_dir.mkdir(parents=True)
        moved = moved_dir / "druvanta"
        shutil.copy2(APP, moved)
        entry = self.home.data / "applications" / f"{IDENTIFIER}-user.desktop"
        for binary in (APP, moved):
            with self.subTest(binary=str(binary)):
                process = self.start(binary)
                try:
                    wait_until(lambda: entry.exists() and str(binary.name) in entry.read_text() and
                               (binary == APP or "my apps" in entry.read_text()), what="the desktop entry")
                finally:
                    process.send_signal(signal.SIGTERM)
                    out, err = process.communicate(timeout=15)
                self.assertEqual(process.returncode, 0, err)
        text = entry.read_text()
        self.assertIn('Exec="' + str(moved_dir).replace('"', '\\\\"').replace("$", "\\\\$") + '/druvanta" %u', text)

    def test_closing_the_window_ends_the_process(self):
        copy = self.home.dir / "druvanta-closing"
        shutil.copy2(APP, copy)
        window = Window(copy, self.home)
        try:
            window.open(DASHBOARD)
            try:
                window.driver.execute_script(
                    "window.druvanta.invoke('install_runtime'); window.druvanta.invoke('window.close');")
            except WebDriverException:
                pass  # the window may be gone before the script's answer
            wait_until(lambda: subprocess.run(["pgrep", "-f", str(copy)], capture_output=True).returncode == 1,
                       what="the process to end")
        finally:
            window.close()

    def test_closing_the_window_stops_the_runtime_it_started(self):
        releases = release_server(self.home)
        window = Window(APP, self.home)
        runtime = str(self.home.home / ".druvanta-runtime" / "runtime" / "versions" / "0.3.0" / "druvanta-runtime")
        def runtime_running():
            return subprocess.run(["pgrep", "-f", runtime], capture_output=True).returncode == 0
        try:
            window.open(DASHBOARD)
            self.assertEqual(window.invoke("stop_runtime"), ok(None))
            self.assertEqual(window.invoke("start_runtime"), {"ok": False, "value": "Could not resolve the runtime directory"})
            self.assertEqual(window.invoke("install_runtime"), ok("0.3.0"))
            self.assertEqual(window.invoke("start_runtime"), ok(True))
            self.assertEqual(window.invoke("start_runtime"), ok(True))
            self.assertEqual(subprocess.run(["pgrep", "-fc", runtime], capture_output=True, text=True).stdout.strip(), "1")
            self.assertEqual(window.invoke("stop_runtime"), ok(None))
            wait_until(lambda: not runtime_running(), what="stop_runtime to end the runtime")
            self.assertEqual(window.invoke("start_runtime"), ok(True))
            self.assertTrue(runtime_running())
            try:
                window.driver.execute_script("window.druvanta.invoke('window.close');")
            except WebDriverException:
                pass
            wait_until(lambda: not runtime_running(), what="the exit handler to end the runtime")
        finally:
            window.close()
            releases.close()

    def test_sigint_ends_the_process(self):
        process = self.start(APP)
        entry = self.home.data / "applications" / f"{IDENTIFIER}-user.desktop"
        wait_until(entry.exists, what="the start")
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=15)
        self.assertEqual(process.returncode, 0, err)

    def test_no_display_ends_the_start_with_its_text(self):
        env = self.home.environment()
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        process = self.start(APP, env)
        out, err = process.communicate(timeout=30)
        self.assertNotEqual(process.returncode, 0)
        self.assertIn("error while building Druvanta desktop: cannot open the display", err)

    def test_a_failed_scheme_registration_ends_the_start(self):
        applications = self.home.data / "applications"
        shutil.rmtree(applications)
        applications.write_text("not a directory")
        process = self.start(APP)
        out, err = process.communicate(timeout=30)
        self.assertNotEqual(process.returncode, 0)
        self.assertRegex(err, r"^Failed to setup app: cannot create .*applications")


if __name__ == "__main__":
    unittest.main(verbosity=2)
