"""The setup and the window where the WebView2 Runtime is missing, under Wine and Xvfb as a person
meets them: the setup's pages clicked through to its finish page, which names the runtime and
opens its download page; the installed window's message, whose Yes opens the same page; and the
window's process taking the application identifier as its AppUserModelID, with the runtime (the
stand-in) and without it. Screenshots stay in WORK_DIR.
Usage (under xvfb-run, a 1920 x 1080 screen):
  test_without_webview2_win.py WINDOWS_BIN_DIR WORK_DIR
Skipped (77) without makensis (scripts/install-deps installs nsis)."""
import json
import os
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

from standin import StandIn, WinePrefix, end_window, CLIENTS, CLIENT_STATE
from harness import grab_screen, wait_until

BIN = Path(sys.argv.pop(1)).resolve()
WORK = Path(sys.argv.pop(1)).resolve()
SOURCE = Path(__file__).resolve().parent.parent.parent
RECORDER = SOURCE / "tests" / "window" / "record-handler.sh"
IDENTIFIER = "com.druvanta.desktop"
VERSION = re.search(r"^project\(druvanta VERSION ([0-9.]+) ", (SOURCE / "CMakeLists.txt").read_text(), re.M).group(1)
DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/"
SETUP_TITLE = f"Druvanta {VERSION} Setup"
FINISH_TEXT = (f"Druvanta {VERSION} is installed.\r\n\r\nIts window needs the Microsoft Edge WebView2 Runtime, which "
               "is not installed on this computer. Get it from Microsoft's download page, then start Druvanta.")
LOG_LINE = ("The Microsoft Edge WebView2 Runtime is not installed: Druvanta's window opens once it is. Get it from "
            + DOWNLOAD_PAGE)
MESSAGE = ("error while building Druvanta desktop: the Microsoft Edge WebView2 Runtime is not installed; get it from "
           + DOWNLOAD_PAGE + "\n\nOpen the download page now?")
# Wine's trace of the call that gives the process its AppUserModelID (shcore keeps none to ask).
APP_ID_TRACE = f'SetCurrentProcessExplicitAppUserModelID L"{IDENTIFIER}"'
TRACE_APP_ID = {"WINEDEBUG": "-all,fixme+shcore"}

if shutil.which("makensis") is None:
    print("SKIP: makensis missing (apt-get install nsis)")
    sys.exit(77)

PREFIX = None
SETUP = None
OPENED = WORK / "opened.txt"


def setUpModule():
    global PREFIX, SETUP
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    programs = WORK / "programs"
    programs.mkdir()
    for program in ("druvanta-cli.exe", "druvanta.exe"):
        shutil.copy2(BIN / program, programs / program)
    SETUP = Path(subprocess.run([SOURCE / "scripts" / "windows-setup", programs, WORK / "setup"], check=True,
                                capture_output=True, text=True).stdout.strip())
    PREFIX = WinePrefix(WORK / "prefix", display=os.environ["DISPLAY"])
    # The shell's browser: a recorder, so nothing of the machine opens.
    for value in ("Browsers", "Mailers"):
        PREFIX.set_registry(r"HKCU\Software\Wine\WineBrowser", value, str(RECORDER))


def tearDownModule():
    if PREFIX:
        PREFIX.close()


def probe(title, press=None):
    """The dialog whose title starts with title: found, pressed, controls (class, text, checked)."""
    result = PREFIX.run(BIN / "dialog-probe.exe", title, *([press] if press else []), timeout=60)
    return json.loads(result.stdout)


def texts(dialog):
    return [control["text"] for control in dialog["controls"] if control["text"]]


def press(title, button, then=None):
    """Presses the button once it is there and enabled; waits for then(dialog) when given."""
    wait_until(lambda: probe(title, button)["pressed"], timeout=60, what=f"the button {button} of {title}",
               seen=lambda: texts(probe(title)))
    if then:
        return wait_until(lambda: (dialog := probe(title)) and then(dialog) and dialog, timeout=60,
                          what=f"the page after {button}", seen=lambda: texts(probe(title)))
    return None


def opened():
    return OPENED.read_text().splitlines() if OPENED.exists() else []


def installed_window():
    profile = PREFIX.expand("%LOCALAPPDATA%")
    return PREFIX.path / "drive_c" / profile[3:].replace("\\", "/") / "Programs" / "Druvanta" / "druvanta.exe"


def run_window(name, extra_env=None):
    """The installed druvanta.exe, its output (Wine's trace included) in WORK/name.log."""
    log = WORK / f"{name}.log"
    environment = dict(TRACE_APP_ID, DRUVANTA_TEST_OPENED=str(OPENED), **(extra_env or {}))
    return PREFIX.start(installed_window(), extra_env=environment, log=log), log


class A_TheSetup(unittest.TestCase):
    """First: installs the window the other classes start."""

    def test_its_finish_page_names_the_missing_runtime_and_opens_its_download_page(self):
        setup = PREFIX.start(SETUP, extra_env={"DRUVANTA_TEST_OPENED": str(OPENED)})
        try:
            wait_until(lambda: "Welcome to Druvanta Setup" in texts(probe(SETUP_TITLE)), timeout=120,
                       what="the welcome page")
            press(SETUP_TITLE, "Next >", lambda d: "License Agreement" in texts(d))
            press(SETUP_TITLE, "I Agree", lambda d: "Choose Install Location" in texts(d))
            press(SETUP_TITLE, "Next >", lambda d: "Choose Components" in texts(d))
            press(SETUP_TITLE, "Install")

            def finish_page():
                # The details page waits for Next once the files are in (its Next is disabled until then).
                dialog = probe(SETUP_TITLE)
                if "Completing Druvanta Setup" in texts(dialog):
                    return dialog
                probe(SETUP_TITLE, "Next >")
                return None

            finish = wait_until(finish_page, timeout=120, what="the finish page", seen=lambda: texts(probe(SETUP_TITLE)))
            grab_screen(WORK / "setup-finish-page.png")
            controls = {c["text"]: c for c in finish["controls"] if c["text"]}
            self.assertIn(FINISH_TEXT, controls)
            # The window would only say the same: not started unless the user asks.
            self.assertFalse(controls["Run Druvanta"]["checked"])
            button = "Open the WebView2 Runtime download page"
            self.assertEqual(controls[button]["class"], "Button")
            before = len(opened())
            self.assertTrue(probe(SETUP_TITLE, button)["pressed"])
            wait_until(lambda: opened()[before:], what="the download page to open", seen=opened)
            self.assertEqual(opened()[before:], [DOWNLOAD_PAGE])
            self.assertTrue(probe(SETUP_TITLE, "Finish")["pressed"])
            self.assertEqual(setup.wait(timeout=60), 0)
        finally:
            if setup.poll() is None:
                setup.kill()
        log = Path(str(PREFIX.path / "drive_c") + "/" + PREFIX.expand("%TEMP%")[3:].replace("\\", "/"))
        self.assertEqual((log / "Druvanta-Setup.log").read_text().splitlines(), [LOG_LINE])
        self.assertTrue(installed_window().exists())


class B_TheWindowWithoutTheRuntime(unittest.TestCase):
    def answer(self, button, name):
        """Starts the window, reads its message, presses button; the message's texts and the
        process's output once it ended."""
        process, log = run_window(name)
        try:
            message = wait_until(lambda: (d := probe("Druvanta")) and d["found"] and d, timeout=120,
                                 what="the window's message")
            grab_screen(WORK / f"{name}.png")
            self.assertTrue(probe("Druvanta", button)["pressed"])
            self.assertEqual(process.wait(timeout=60), 1)
        finally:
            if process.poll() is None:
                process.kill()
        return message, log.read_text(errors="replace")

    def test_its_message_names_the_download_page_and_yes_opens_it(self):
        before = len(opened())
        message, output = self.answer("Yes", "window-message")
        self.assertEqual(sorted((c["class"], c["text"]) for c in message["controls"] if c["text"]),
                         [("Button", "&No"), ("Button", "&Yes"), ("Static", MESSAGE)])
        # The opener has handed the address on by the time the process ends.
        wait_until(lambda: opened()[before:], what="the download page to open", seen=opened)
        self.assertEqual(opened()[before:], [DOWNLOAD_PAGE])
        self.assertIn(APP_ID_TRACE, output)

    def test_no_opens_nothing(self):
        before = len(opened())
        message, _ = self.answer("No", "window-message-no")
        self.assertIn(("Static", MESSAGE), [(c["class"], c["text"]) for c in message["controls"]])
        self.assertEqual(opened()[before:], [])


class C_TheWindowWithTheRuntime(unittest.TestCase):
    def setUp(self):
        PREFIX.register_standin(BIN / "EmbeddedBrowserWebView.dll")

    def tearDown(self):
        PREFIX.delete_registry(CLIENTS, view32=True)
        PREFIX.delete_registry(CLIENT_STATE, view32=True)

    def test_its_process_takes_the_identifier_as_its_app_user_model_id(self):
        standin = StandIn()
        process, log = run_window("window-app-id", standin.environment())
        try:
            standin.wait_for("navigation", timeout=120)
        finally:
            end_window(process, standin)
        traced = [line for line in log.read_text(errors="replace").splitlines()
                  if "SetCurrentProcessExplicitAppUserModelID" in line]
        self.assertEqual(len(traced), 1, traced)
        self.assertIn(APP_ID_TRACE, traced[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
