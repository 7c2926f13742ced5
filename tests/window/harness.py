"""What the window's end-to-end tests share: a private HOME and XDG tree, local servers, and
the real window driven by WebKitWebDriver."""
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.webkitgtk.options import Options

HERE = Path(__file__).resolve().parent
PAGES = HERE / "pages"
# The window build for these tests has its dashboard at PAGE_PORT and its release server at
# RELEASE_PORT compiled in; STRANGER_PORT serves the same pages as another origin.
PAGE_PORT = int(os.environ.get("DRUVANTA_WINDOW_E2E_PAGE_PORT", "18790"))
STRANGER_PORT = PAGE_PORT + 1
RELEASE_PORT = int(os.environ.get("DRUVANTA_WINDOW_E2E_RELEASE_PORT", "18788"))
DASHBOARD = f"http://127.0.0.1:{PAGE_PORT}/dashboard/"
STRANGER = f"http://127.0.0.1:{STRANGER_PORT}"
IDENTIFIER = "com.druvanta.desktop"

# Nothing of the machine's proxies may stand between the tests and 127.0.0.1.
for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"):
    os.environ.pop(name, None)


def wait_until(probe, timeout=20.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=str(PAGES), **kwargs)

    def log_message(self, *args):
        pass


class PageServer:
    """The test pages on one port of 127.0.0.1, in a thread."""

    def __init__(self, port):
        socketserver.ThreadingTCPServer.allow_reuse_address = True
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", port), QuietHandler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Home:
    """A private HOME and XDG tree, with a recording handler for web addresses set as the
    desktop's default, so nothing of the machine's own is touched or opened."""

    def __init__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="druvanta-window-"))
        self.home = self.dir / "home"
        self.data = self.dir / "data"
        self.config = self.dir / "config"
        self.opened = self.dir / "opened.txt"
        for d in (self.home, self.data / "applications", self.config, self.dir / "cache", self.dir / "runtime"):
            d.mkdir(parents=True)
        (self.dir / "runtime").chmod(0o700)
        (self.data / "applications" / "test-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\n"
            f"Exec={HERE / 'record-handler.sh'} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n")
        (self.config / "mimeapps.list").write_text(
            "[Default Applications]\n"
            + "".join(f"x-scheme-handler/{s}=test-recorder.desktop\n" for s in ("http", "https", "mailto", "tel")))

    def environment(self):
        env = dict(os.environ)
        env.update(HOME=str(self.home), XDG_DATA_HOME=str(self.data), XDG_CONFIG_HOME=str(self.config),
                   XDG_CACHE_HOME=str(self.dir / "cache"),
                   DRUVANTA_TEST_OPENED=str(self.opened))
        return env

    def opened_addresses(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class ReleaseServer:
    """The development release server with its demo builds, on RELEASE_PORT."""

    def __init__(self, bin_dir, home):
        self.dir = home.dir / "releases"
        self.log = open(home.dir / "releases.log", "w")
        self.process = subprocess.Popen([str(Path(bin_dir) / "devserver"), "--port", str(RELEASE_PORT), "--dir", str(self.dir)],
                                        stdout=self.log, stderr=subprocess.STDOUT)
        import urllib.request
        def ready():
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{RELEASE_PORT}/releases/runtime/latest/manifest.json", timeout=1)
                return True
            except Exception:
                if self.process.poll() is not None:
                    raise AssertionError("the release server did not start")
                return False
        wait_until(ready, what="the release server")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


class Window:
    """The real window under the WebDriver, started with its own HOME and arguments."""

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
            options.set_capability("browserName", "Druvanta")
            self.driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.driver.set_script_timeout(60)

    def open(self, url):
        self.driver.get(url)
        wait_until(lambda: self.driver.execute_script("return document.readyState") == "complete", what=url)

    def invoke(self, name, args=None):
        """Calls through the page bridge; {"ok": bool, "value": answer or failure text}."""
        return self.driver.execute_async_script(
            "const [name, args, done] = arguments;"
            "window.druvanta.invoke(name, args === null ? undefined : args)"
            "  .then(value => done({ok: true, value}), error => done({ok: false, value: error}));",
            name, args)

    def close(self):
        try:
            self.driver.quit()
        except Exception:
            pass


def xprop(window_name, *properties):
    """The X properties of the top-level window of that name."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, check=True).stdout
    for line in tree.splitlines():
        if f'"{window_name}"' in line:
            window_id = line.split()[0]
            info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, check=True).stdout
            props = subprocess.run(["xprop", "-id", window_id, *properties], capture_output=True, text=True, check=True).stdout
            return info, props
    raise AssertionError(f"no window named {window_name}: {tree}")


def load_json(text):
    return json.loads(text)
