"""The Windows window's tests under Wine with the stand-in WebView2 runtime: a Wine prefix of the
test's own with the stand-in registered as the per-user Evergreen runtime, and the control
channel over which the stand-in reports what the window asked for and plays the page.

Run under Debian's /usr/bin/python3; every call blocks; nothing here is thread-safe except the
channel's reader. Waits that run out raise harness.StepFailed (an AssertionError).
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import types
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "window"))
from harness import ReleaseServer, StepFailed, wait_until  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
RUNTIME_ID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
CLIENTS = rf"HKCU\Software\Microsoft\EdgeUpdate\Clients\{RUNTIME_ID}"
CLIENT_STATE = rf"HKCU\Software\Microsoft\EdgeUpdate\ClientState\{RUNTIME_ID}"
RUNTIME_VERSION = "122.0.2365.46"
# encodeURIComponent's unescaped characters, as the page bridge builds its addresses.
URI_COMPONENT_SAFE = "-_.!~*'()"


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class WinePrefix:
    """A Wine prefix under directory with one Wine server for its life; display is the X display
    its programs use (None: headless). close() ends its server and every program in it."""

    def __init__(self, directory, display=None):
        self.path = Path(directory)
        self.display = display
        shutil.rmtree(self.path, ignore_errors=True)
        self.home = Path(str(self.path) + "-home")
        shutil.rmtree(self.home, ignore_errors=True)
        self.home.mkdir(parents=True)
        self.run("wineboot", "--init", check=True, timeout=180)
        subprocess.run([WINESERVER, "-w"], env=self.environment(), timeout=120, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # One server for the whole run: one that ends after its idle seconds while the next
        # program connects fails that program.
        subprocess.run([WINESERVER, "-p"], env=self.environment(), timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def environment(self, extra=None):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(WINEPREFIX=str(self.path), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                   HOME=str(self.home), XDG_DATA_HOME=str(self.home / "data"),
                   XDG_CONFIG_HOME=str(self.home / "config"), XDG_CACHE_HOME=str(self.home / "cache"))
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra or {})
        return env

    def run(self, *arguments, check=False, timeout=60):
        """Runs a Windows program to its end; its CompletedProcess (text, carriage returns dropped).
        Output goes through files: the services Wine starts for a server's first program inherit
        the streams and live as long as the server, so a pipe would never end."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run([WINE, *map(str, arguments)], env=self.environment(), stdout=out, stderr=err,
                                  timeout=timeout, stdin=subprocess.DEVNULL)
            out.seek(0)
            err.seek(0)
            result = subprocess.CompletedProcess(done.args, done.returncode,
                                                 out.read().decode("utf-8", "replace").replace("\r", ""),
                                                 err.read().decode("utf-8", "replace").replace("\r", ""))
        if check and result.returncode != 0:
            raise StepFailed(f"{arguments} failed ({result.returncode}): {result.stdout}{result.stderr}")
        return result

    def start(self, *arguments, extra_env=None, log=None):
        """Starts a Windows program; its Popen, output to log (a file) or discarded."""
        out = open(log, "w") if log else subprocess.DEVNULL
        try:
            return subprocess.Popen([WINE, *map(str, arguments)], env=self.environment(extra_env), stdout=out,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        finally:
            if log:
                out.close()

    def set_registry(self, key, name, value, kind="REG_SZ", view32=False):
        self.run("reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f", *(["/reg:32"] if view32 else []),
                 check=True)

    def delete_registry(self, key, view32=False):
        self.run("reg", "delete", key, "/f", *(["/reg:32"] if view32 else []))

    def expand(self, text):
        """A Windows environment variable's value in this prefix (%LOCALAPPDATA%, say)."""
        return self.run("cmd", "/c", f"echo {text}", check=True).stdout.strip()

    def register_standin(self, dll, version=RUNTIME_VERSION):
        """Records the stand-in as the per-user Evergreen runtime: the updater's version and
        folder (32-bit registry view) and the DLL where the folder says."""
        folder = self.path / "drive_c" / "standin-runtime"
        target = folder / "EBWebView" / "x64"
        target.mkdir(parents=True, exist_ok=True)
        shutil.copy2(dll, target / "EmbeddedBrowserWebView.dll")
        self.set_registry(CLIENTS, "pv", version, view32=True)
        self.set_registry(CLIENT_STATE, "EBWebView", r"C:\standin-runtime", view32=True)

    def set_dpi(self, dpi):
        """The prefix's screen DPI (Wine's LogPixels) for the programs started afterwards. The
        desktop process of a running server keeps the DPI it started with, so the server starts
        afresh: call it while no program of the prefix runs."""
        self.set_registry(r"HKCU\Control Panel\Desktop", "LogPixels", str(dpi), kind="REG_DWORD")
        for flag in ("-k", "-w", "-p"):
            subprocess.run([WINESERVER, flag], env=self.environment(), timeout=60, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

    def processes(self, text):
        """The pids of this prefix's running programs whose command line contains text."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    command = f.read().decode("utf-8", "replace")
                with open(f"/proc/{entry}/environ", "rb") as f:
                    environment = f.read().split(b"\0")
                with open(f"/proc/{entry}/stat") as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if text in command and state != "Z" and f"WINEPREFIX={self.path}".encode() in environment:
                found.append(int(entry))
        return found

    def close(self):
        for flag in ("-k", "-w"):
            subprocess.run([WINESERVER, flag], env=self.environment(), timeout=60, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)


class StandIn:
    """The control channel: listens on 127.0.0.1; the stand-in connects when the window creates
    its environment. Keeps every record in order; play() sends a command."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.records = []
        self.lock = threading.Condition()
        self.connection = None
        self.next_id = 1
        threading.Thread(target=self._accept, daemon=True).start()

    def environment(self):
        return {"DRUVANTA_WEBVIEW2_STANDIN_PORT": str(self.port)}

    def _accept(self):
        connection, _ = self.listener.accept()
        with self.lock:
            self.connection = connection
            self.lock.notify_all()
        for line in connection.makefile("r", encoding="utf-8"):
            with self.lock:
                self.records.append(json.loads(line))
                self.lock.notify_all()

    def connected(self):
        return self.connection is not None

    def play(self, command):
        wait_until(self.connected, timeout=60, what="the stand-in to connect")
        self.connection.sendall((json.dumps(command) + "\n").encode())

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def of(self, event, **fields):
        """The records of event whose fields have these values, in order."""
        with self.lock:
            return [r for r in self.records if r["event"] == event and all(r.get(k) == v for k, v in fields.items())]

    def wait_for(self, event, timeout=30, **fields):
        """The first record of event with these fields, waiting for it."""
        return wait_until(lambda: (found := self.of(event, **fields)) and found[0], timeout=timeout,
                          what=f"the stand-in's {event} {fields or ''}")

    def mark(self):
        """The number of records so far: records after it are what came since."""
        with self.lock:
            return len(self.records)

    def since(self, mark, event=None):
        with self.lock:
            return [r for r in self.records[mark:] if event is None or r["event"] == event]

    def settle(self):
        """Plays a ping and waits for its pong, which the window's thread runs after everything
        the window posted to itself before: what the window decided so far has happened then."""
        number = self.new_id()
        self.play({"do": "ping", "id": number})
        self.wait_for("pong", id=number)

    def request(self, uri, origin=None, child_frame=False, engine_checks=True, timeout=60):
        """Plays a request of the page to uri and returns the record of its outcome: status,
        reason, headers and body, or error when it never reached an answer."""
        number = self.new_id()
        command = {"do": "request", "id": number, "uri": uri, "childFrame": child_frame, "engineChecks": engine_checks}
        if origin is not None:
            command["origin"] = origin
        self.play(command)
        return self.wait_for("response", timeout=timeout, id=number)

    def invoke(self, name, args=None, origin=None, **options):
        """A page call through the bridge's scheme as page_bridge.js makes it; the answer's body
        as {"ok": ..., "value": ...}, or the record itself when there was no body."""
        query = urllib.parse.quote(json.dumps({} if args is None else args, separators=(",", ":"),
                                              ensure_ascii=False), safe=URI_COMPONENT_SAFE)
        uri = f"druvanta-ipc://call/{urllib.parse.quote(name, safe=URI_COMPONENT_SAFE)}?args={query}"
        outcome = self.request(uri, origin=origin, **options)
        if "body" not in outcome:
            return outcome
        return json.loads(outcome["body"])

    def delivered(self, mark=0):
        """The events delivered to the page through ExecuteScript since mark: (name, payload)
        pairs in order, with the origin each delivery script insists on."""
        found = []
        for record in self.since(mark, "execute"):
            script = record["script"]
            guard = re.search(r"window\.location\.origin!==(\"(?:[^\"\\]|\\.)*\")", script)
            batch = re.search(r"__druvantaDeliver\((\[.*\])\);\}\)\(\);$", script, re.S)
            if batch:
                for name, payload in json.loads(batch.group(1)):
                    found.append((name, payload, json.loads(guard.group(1)) if guard else None))
        return found

    def close(self):
        try:
            if self.connection:
                self.connection.close()
        finally:
            self.listener.close()



def end_window(process, standin, timeout=30):
    """Asks the window to close as its page would, and waits for the process to end; one that is
    still running after timeout s is killed and fails the test. The channel closes either way."""
    try:
        if process.poll() is None:
            standin.play({"do": "close-request"})
            try:
                process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise StepFailed(f"the window did not end within {timeout} s of the page's close request")
    finally:
        standin.close()


def release_server(devserver, windows_bin, directory):
    """The build machine's development release server (harness.ReleaseServer) publishing the
    Windows demo builds of windows_bin, into directory."""
    directory = Path(directory)
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    return ReleaseServer(devserver, types.SimpleNamespace(dir=directory),
                         arguments=("--platform", "windows", "--bin-dir", str(windows_bin)))
