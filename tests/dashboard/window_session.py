"""The window on the development dashboard, driven through WebKitWebDriver.

A WindowRun owns, for one run: a temporary HOME and XDG directories, the development release
server (which serves the dashboard too), a window manager when the display has none, and the
WebDriver session of the window. Run it under Debian's /usr/bin/python3 (python3-selenium) with
DISPLAY set, for example under xvfb-run. Every call blocks; nothing here is thread-safe.
"""
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

# The name the window gives WebDriver for itself: a session asks for this browser.
WINDOW_BROWSER_NAME = "Druvanta"
DRIVER = "/usr/bin/WebKitWebDriver"
ENVIRONMENT_DIRS = ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR")


class StepFailed(Exception):
    """A step of a walk-through did not end as it should."""


def _no_proxies():
    # Everything here talks to 127.0.0.1: no proxy of the machine may stand in between.
    for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(name, None)
    os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1"


def children_of(pid):
    """The running processes whose parent is pid, as (pid, executable) pairs, read from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            # A child that ended but was not reaped yet (state Z) no longer runs.
            if int(fields[1]) == pid and fields[0] != "Z":
                with open(f"/proc/{entry}/cmdline") as cmdline:
                    found.append((int(entry), cmdline.read().split("\0")[0]))
        except (OSError, IndexError, ValueError):
            continue
    return found


def _ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class WindowRun:
    def __init__(self, window, devserver, port, home=None, dark=False):
        self.window = window
        self.devserver = devserver
        self.port = port
        self.base = f"http://127.0.0.1:{port}"
        self.work = tempfile.mkdtemp(prefix="druvanta-window-run-")
        self.home = home
        self.dark = dark
        self.server = None
        self.window_manager = None
        self.driver = None

    # -- setting up and tearing down ---------------------------------------------------------
    def __enter__(self):
        _no_proxies()
        for name in ENVIRONMENT_DIRS:
            path = self.home if (name == "HOME" and self.home) else os.path.join(self.work, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            os.environ[name] = path
        self.home = os.environ["HOME"]
        # Mesa's shader cache would outlive the run in its temporary cache directory.
        os.environ["MESA_SHADER_CACHE_DISABLE"] = "true"
        if self.dark:
            # The desktop's dark preference, as GTK reads it from the user's settings.
            settings = os.path.join(os.environ["XDG_CONFIG_HOME"], "gtk-3.0")
            os.makedirs(settings, exist_ok=True)
            with open(os.path.join(settings, "settings.ini"), "w") as out:
                out.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        self._start_server()
        self._start_window_manager()
        return self

    def __exit__(self, *_):
        self.quit_window()
        for process in (self.window_manager, self.server):
            if process and process.poll() is None:
                process.terminate()
                process.wait(timeout=10)
        shutil.rmtree(self.work, ignore_errors=True)

    def _start_server(self):
        log = open(os.path.join(self.work, "devserver.log"), "w")
        self.server = subprocess.Popen([self.devserver, "--port", str(self.port), "--dir",
                                        os.path.join(self.work, "releases")], stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.server.poll() is not None:
                raise StepFailed(f"the release server did not start: {open(log.name).read()}")
            try:
                urllib.request.urlopen(f"{self.base}/releases/runtime/latest/manifest.json", timeout=2).read()
                return
            except OSError:
                time.sleep(0.1)
        raise StepFailed("the release server did not answer")

    def _start_window_manager(self):
        # Minimize and maximize need a window manager; a bare X server (Xvfb) has none.
        if os.environ.get("DRUVANTA_WINDOW_MANAGER", "openbox") and shutil.which("openbox"):
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL)
            time.sleep(0.5)

    def open_window(self):
        """Starts the window with --automation and waits until the dashboard has read the state."""
        options = Options()
        options.binary_location = self.window
        options.add_argument("--automation")
        options.set_capability("browserName", WINDOW_BROWSER_NAME)
        self.driver = webdriver.WebKitGTK(executable_path=DRIVER, options=options)
        self.wait_for(lambda: self.script("return document.getElementById('state-view').dataset.report || null"),
                      "the dashboard to read the state")
        return self.driver

    def window_processes(self):
        if not self.driver or not self.driver.service.process:
            return []
        return children_of(self.driver.service.process.pid)

    def quit_window(self):
        if self.driver:
            driver_pid = self.driver.service.process.pid if self.driver.service.process else None
            window = children_of(driver_pid) if driver_pid else []
            try:
                self.driver.quit()
            except Exception:  # the window may have closed itself already
                pass
            self.driver = None
            # The window's own helpers still write to the temporary directories while it ends.
            deadline = time.monotonic() + 10
            while any(os.path.exists(f"/proc/{pid}") and not _ended(pid) for pid, _ in window) \
                    and time.monotonic() < deadline:
                time.sleep(0.05)

    # -- talking to the page -----------------------------------------------------------------
    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def invoke(self, name, args=None):
        """Calls a command through the page bridge; returns ("ok", value) or ("error", text)."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.druvanta.invoke(arguments[0], arguments[1])"
            "  .then((v) => done(['ok', v]), (e) => done(['error', String(e)]));", name, args or {})

    def wait_for(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        raise StepFailed(f"timed out waiting for {what}")

    def state_report(self):
        report = self.script("return document.getElementById('state-view').dataset.report || null")
        return json.loads(report) if report else None

    def publish(self, component, version):
        request = urllib.request.Request(f"{self.base}/admin/publish?component={component}&version={version}",
                                         data=b"", method="POST")
        urllib.request.urlopen(request, timeout=10).read()

    def answers(self):
        """The answers list, newest first: (command, "ok" | "error", answer detail) per entry."""
        return self.script(
            "return Array.from(document.querySelectorAll('#answer-log li[data-command]'))"
            ".map((li) => [li.dataset.command, li.className, li.dataset.answer]);")

    def click_and_wait_for_answer(self, command, timeout=120):
        """Clicks the command's button; returns (kind, detail) of the answer it got."""
        before = len(self.answers())
        self.driver.find_element("id", f"cmd-{command}").click()
        answers = self.wait_for(lambda: (lambda a: a if len(a) > before and a[0][0] == command else None)(self.answers()),
                                f"the answer of {command}", timeout)
        return answers[0][1], answers[0][2]

    def screenshot(self, path):
        # Two frames later the page has drawn what its DOM holds now.
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        self.driver.save_screenshot(path)
