"""What every test and benchmark of the window shares: a private HOME and XDG tree, local
servers, a window manager where one is needed, and the real window driven by WebKitWebDriver.

Used by tests/window, tests/dashboard and bench/. Run under Debian's /usr/bin/python3
(python3-selenium) with DISPLAY set, for example under xvfb-run. Every call blocks; nothing here
is thread-safe. Waits that run out raise StepFailed, an AssertionError, so unittest reports them
as failures and the scripted walk-throughs can name the step.
"""
import gi
import http.server
import os
import re
import shutil
import signal
import socket
import socketserver
import subprocess
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

HERE = Path(__file__).resolve().parent
PAGES = HERE / "pages"
DRIVER = "/usr/bin/WebKitWebDriver"
# The name the window gives WebDriver for itself: a session asks for this browser.
WINDOW_BROWSER_NAME = "Druvanta"
IDENTIFIER = "com.druvanta.desktop"

# Everything here talks to 127.0.0.1: no proxy of the machine may stand in between.
for _name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(_name, None)
os.environ["no_proxy"] = os.environ["NO_PROXY"] = "127.0.0.1"


# What the page bridge answers, as both windows' tests expect it.
def ok(value):
    return {"ok": True, "value": value}


def not_found(name):
    return {"ok": False, "value": f"Command {name} not found"}


EMPTY_STATE = {"runtimeVersion": None, "runtimePrevious": None, "runtimeBinaryPresent": False,
               "installedRuntimeVersions": [],
               "engines": [{"engine": "mlx", "version": None, "previous": None},
                           {"engine": "cuda", "version": None, "previous": None}]}


def check_runtime_install_events(test, payloads):
    """The progress payloads of one install_runtime, as the page received them, in order."""
    test.assertEqual(payloads[0], {"op": "install_runtime", "component": "runtime", "phase": "download", "pct": 0,
                                   "message": "Downloading…"})
    steps = [(p["phase"], p["message"]) for p in payloads if p["phase"] != "download"]
    test.assertEqual(steps, [("verify", "Verifying checksum…"), ("extract", "Installing runtime…"),
                             ("activate", "Activating…"), ("done", "Runtime 0.3.0 ready")])
    percentages = [p["pct"] for p in payloads if p["phase"] == "download"]
    test.assertEqual(percentages, sorted(percentages))
    test.assertTrue(all(p["pct"] is None for p in payloads if p["phase"] != "download"))


class StepFailed(AssertionError):
    """Something the window or a server should have done did not happen (in time)."""


def wait_until(probe, timeout=20.0, what="condition", seen=None):
    """Calls probe until it returns a true value, which is returned; StepFailed after timeout s,
    naming what seen() returns then (what there was instead), when seen is given."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise StepFailed(f"timed out waiting for {what}" + (f"; there was {seen()!r}" if seen else ""))


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()


def children_of(pid):
    """The running processes whose parent is pid, as (pid, executable) pairs, read from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = _stat_fields(entry)
            # A child that ended but was not reaped yet (state Z) no longer runs.
            if int(fields[1]) == pid and fields[0] != "Z":
                with open(f"/proc/{entry}/cmdline") as cmdline:
                    found.append((int(entry), cmdline.read().split("\0")[0]))
        except (OSError, IndexError, ValueError):
            continue
    return found


def process_tree(pid):
    """pid and every process below it."""
    found = [pid]
    for child, _ in children_of(pid):
        found += process_tree(child)
    return found


def memory_kib(pids):
    """(RSS, PSS) in KiB summed over the processes."""
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def _ended(pid):
    try:
        return _stat_fields(pid)[0] == "Z"
    except OSError:
        return True


def kill_trees(pids):
    """Kills each process and everything below it, and waits until they have ended."""
    doomed = [pid for root in pids for pid in process_tree(root)]
    for pid in doomed:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    wait_until(lambda: all(_ended(pid) for pid in doomed), timeout=10, what="the killed processes to end")


class Home:
    """A private HOME and XDG tree for one window, removed by close(). The desktop's handler for
    web, mail and tel addresses is a recorder, so nothing of the machine's own is opened; dark
    sets GTK's dark preference. home names an existing HOME to use (and keep) instead."""

    def __init__(self, dark=False, home=None):
        self.dir = Path(tempfile.mkdtemp(prefix="druvanta-window-"))
        self.home = Path(home) if home else self.dir / "home"
        self.data = self.dir / "data"
        self.config = self.dir / "config"
        self.cache = self.dir / "cache"
        self.runtime = self.dir / "runtime"
        self.opened = self.dir / "opened.txt"
        # The addresses of this test's own servers, which a test build of the window takes from
        # the environment: the servers listen on ports the system chose.
        self.dashboard_url = None
        self.release_base_url = None
        for d in (self.home, self.data / "applications", self.config, self.cache, self.runtime):
            d.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)
        (self.data / "applications" / "test-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\n"
            f"Exec={HERE / 'record-handler.sh'} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n")
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join(f"x-scheme-handler/{s}=test-recorder.desktop\n" for s in ("http", "https", "mailto", "tel")))
        if dark:
            (self.config / "gtk-3.0").mkdir()
            (self.config / "gtk-3.0" / "settings.ini").write_text(
                "[Settings]\ngtk-application-prefer-dark-theme=1\n")

    def environment(self):
        env = dict(os.environ)
        env.update(HOME=str(self.home), XDG_DATA_HOME=str(self.data), XDG_CONFIG_HOME=str(self.config),
                   XDG_CACHE_HOME=str(self.cache), XDG_RUNTIME_DIR=str(self.runtime),
                   # Mesa's shader cache would outlive the run in the temporary cache directory.
                   MESA_SHADER_CACHE_DISABLE="true",
                   DRUVANTA_TEST_OPENED=str(self.opened))
        if self.dashboard_url:
            env["DRUVANTA_TEST_DASHBOARD_URL"] = self.dashboard_url
        if self.release_base_url:
            env["DRUVANTA_TEST_RELEASE_BASE_URL"] = self.release_base_url
        return env

    def opened_addresses(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class PagesHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the test pages, quietly."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=str(PAGES), **kwargs)

    def log_message(self, *args):
        pass


class _ReusableServer(socketserver.ThreadingTCPServer):
    """Keeps its open connections, so that closing the server closes them too: the window keeps
    a spare connection open beside its load, over which a later load would still be answered by
    a server that is gone."""
    # A test may start a server on a port a closed one used a moment before.
    allow_reuse_address = True

    def __init__(self, *args, **kwargs):
        self.connections = set()
        self.connections_lock = threading.Lock()
        super().__init__(*args, **kwargs)

    def process_request(self, request, client_address):
        with self.connections_lock:
            self.connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self.connections_lock:
            self.connections.discard(request)
        super().shutdown_request(request)

    def close_connections(self):
        with self.connections_lock:
            connections = list(self.connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class _TlsServer(_ReusableServer):
    """Each connection's handshake runs in that connection's own thread, with a time limit. Done
    on accept, as a wrapped listening socket does it, one client that connects and then says
    nothing (the window opens a second connection beside its load) holds up every connection
    after it, and the window's load waits for an answer that never comes."""
    handshake_timeout = 10

    def __init__(self, address, handler, tls):
        super().__init__(address, handler)
        self.socket = tls.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def finish_request(self, request, client_address):
        request.settimeout(self.handshake_timeout)
        try:
            request.do_handshake()
        except OSError:
            return  # refused or abandoned by the client: nothing to answer
        request.settimeout(None)
        super().finish_request(request, client_address)


class PageServer:
    """The test pages under tests/window/pages (or what handler answers) on a port of 127.0.0.1,
    the system's choice unless port is given, in a thread, over TLS with tls (an ssl.SSLContext);
    base is its origin."""

    def __init__(self, port=0, handler=PagesHandler, tls=None):
        address = ("127.0.0.1", port)
        self.server = _TlsServer(address, handler, tls) if tls else _ReusableServer(address, handler)
        self.port = self.server.server_address[1]
        self.base = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self.server.close_connections()


class ReleaseServer:
    """The development release server (which serves the dashboard too) with its demo builds,
    publishing into a directory under home.dir; on a port the system chose unless port is given
    (the product's own build has its port compiled in); more of devserver's arguments in
    arguments. base is its address once it is ready."""

    def __init__(self, devserver, home, port=0, arguments=()):
        self.base = None
        self.dir = home.dir / "releases"
        self.log_path = home.dir / "releases.log"
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([str(devserver), "--port", str(port), "--dir", str(self.dir), *arguments],
                                        stdout=self.log, stderr=subprocess.STDOUT)

        def ready():
            if self.process.poll() is not None:
                raise StepFailed(f"the release server did not start: {self.log_path.read_text()}")
            if not self.base:
                found = re.search(r"^devserver: serving .* at (http://127\.0\.0\.1:\d+),", self.log_path.read_text(), re.M)
                if not found:
                    return False
                self.base = found.group(1)
            try:
                urllib.request.urlopen(f"{self.base}/releases/runtime/latest/manifest.json", timeout=2).read()
                return True
            except OSError:
                return False
        try:
            wait_until(ready, what="the release server")
        except BaseException:
            self.close()
            raise

    def publish(self, component, version):
        request = urllib.request.Request(f"{self.base}/admin/publish?component={component}&version={version}",
                                         data=b"", method="POST")
        urllib.request.urlopen(request, timeout=10).read()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.log.close()


class WindowManager:
    """openbox on the display, when it is installed: minimize and maximize need a window manager,
    and a bare X server (Xvfb) has none. Windows it manages are placed by it, not centred."""

    def __init__(self):
        self.process = None
        if shutil.which("openbox"):
            self.log = tempfile.TemporaryFile(mode="w+")
            self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=self.log, stderr=subprocess.STDOUT)
            # A window mapped before it manages the screen stays unmanaged (no minimize, no
            # Alt+F4): wait until it announces itself on the root window.
            wait_until(self._managing, timeout=15, what="openbox to manage the screen")

    def _managing(self):
        if self.process.poll() is not None:
            self.log.seek(0)
            raise StepFailed(f"openbox did not start: {self.log.read()}")
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
        found = re.search(r"window id # (0x[0-9a-f]+)", root)
        if not found:
            return False
        # The property of a window manager that has ended may still name its (gone) window.
        name = subprocess.run(["xprop", "-id", found.group(1), "_NET_WM_NAME"], capture_output=True, text=True)
        return name.returncode == 0 and "Openbox" in name.stdout

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        if self.process:
            self.log.close()


class Window:
    """The real window under the WebDriver, started with home's environment and the arguments."""

    def __init__(self, binary, home, arguments=()):
        saved = dict(os.environ)
        environment = home.environment()
        os.environ.clear()
        os.environ.update(environment)
        try:
            options = Options()
            options.binary_location = str(binary)
            options.add_argument("--automation")
            for argument in arguments:
                options.add_argument(argument)
            options.set_capability("browserName", WINDOW_BROWSER_NAME)
            self.driver = webdriver.WebKitGTK(executable_path=DRIVER, options=options)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.driver.set_script_timeout(60)

    def open(self, url):
        self.driver.get(url)
        wait_until(lambda: self.script("return document.readyState") == "complete", what=url)

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def invoke(self, name, args=None):
        """Calls through the page bridge; {"ok": bool, "value": answer or failure text}."""
        return self.driver.execute_async_script(
            "const [name, args, done] = arguments;"
            "window.druvanta.invoke(name, args === null ? undefined : args)"
            "  .then(value => done({ok: true, value}), error => done({ok: false, value: error}));",
            name, args)

    def processes(self):
        """The window's own process (the driver's child), as (pid, executable) pairs."""
        service = self.driver.service.process if self.driver else None
        return children_of(service.pid) if service else []

    def screenshot(self, path):
        # Two frames later the page has drawn what its DOM holds now.
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        grab_screen(path)

    def close(self, timeout=10.0):
        """Ends the session and waits until the window's processes have ended, since they still
        write into the temporary directories while they end. A window still running after
        timeout s is a fault of its own: StepFailed, once it and everything below it is killed."""
        if not self.driver:
            return
        window = self.processes()
        try:
            self.driver.quit()
        except Exception:  # the window may have closed itself already
            pass
        self.driver = None

        def running():
            return [(pid, name) for pid, name in window if not _ended(pid)]
        try:
            wait_until(lambda: not running(), timeout=timeout, what="the window's process to end", seen=running)
        except StepFailed:
            kill_trees([pid for pid, _ in running()])
            raise


class Session:
    """One window on the development dashboard, for a `with` block: a private Home, the release
    server (on a port the system chose, told to the window's test build; on port when given, for
    a build with its port compiled in), openbox unless told otherwise, and the window, started by
    open_window()."""

    def __init__(self, window_binary, devserver, port=0, home=None, dark=False, window_manager=True):
        self.window_binary = window_binary
        self.devserver = devserver
        self.port = port
        self.home_dir = home
        self.dark = dark
        self.with_window_manager = window_manager
        self.home = self.releases = self.window_manager = self.window = None

    def __enter__(self):
        try:
            self.home = Home(dark=self.dark, home=self.home_dir)
            self.releases = ReleaseServer(self.devserver, self.home, self.port)
            self.home.release_base_url = self.releases.base
            self.home.dashboard_url = self.releases.base + "/dashboard"
            if self.with_window_manager:
                self.window_manager = WindowManager()
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *_):
        # Every part is closed even when one fails to (a window that did not end), which then
        # fails the block.
        failure = None
        for part in (self.window, self.window_manager, self.releases, self.home):
            try:
                if part:
                    part.close()
            except Exception as error:
                failure = failure or error
        self.window = None
        if failure:
            raise failure

    def open_window(self, arguments=()):
        self.window = Window(self.window_binary, self.home, arguments)
        return self.window


def screen_picture():
    """The X server's picture of the whole screen (a GdkPixbuf), as a person sees it, title bar
    included. WebKitWebDriver's own snapshot never answers for a page the window loaded by
    itself while it renders without hardware acceleration."""
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    picture = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
    if picture is None:
        raise StepFailed("the screen could not be read")
    return picture


def grab_screen(path):
    """The screen's picture, saved as a PNG file."""
    screen_picture().savev(str(path), "png", [], [])


def xprop(window_name, *properties):
    """The geometry (xwininfo) and the X properties of the top-level window of that name."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    for line in tree.splitlines():
        if f'"{window_name}"' in line:
            window_id = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, check=True).stdout
            props = subprocess.run(["xprop", "-id", window_id, *properties], capture_output=True, text=True,
                                   check=True).stdout
            return info, props
    raise StepFailed(f"no window named {window_name}: {tree}")
