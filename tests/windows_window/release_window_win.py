"""The window of the release setup under Wine and Xvfb with the stand-in WebView2 runtime: asked
for --automation with a driver's browser arguments in the environment, it hands the runtime none
of them, keeps its developer tools and default context menus off and opens the compiled-in https
dashboard.
Usage (under xvfb-run): release_window_win.py WINDOWS_BIN_DIR RELEASE_DRUVANTA_EXE WORK_DIR
  WINDOWS_BIN_DIR       the development build's programs: the stand-in EmbeddedBrowserWebView.dll"""
import os
import sys
import unittest
from pathlib import Path

from standin import StandIn, WinePrefix

BIN = Path(sys.argv.pop(1)).resolve()
APP = Path(sys.argv.pop(1)).resolve()
WORK = Path(sys.argv.pop(1)).resolve()
DASHBOARD = "https://app.druvanta.example/dashboard"
DRIVER_ARGUMENTS = "--remote-debugging-port=9222"


class TheReleaseWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        WORK.mkdir(parents=True, exist_ok=True)
        cls.prefix = WinePrefix(WORK / "prefix", display=os.environ["DISPLAY"])
        cls.prefix.register_standin(BIN / "EmbeddedBrowserWebView.dll")
        cls.standin = StandIn()
        environment = dict(cls.standin.environment(), WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=DRIVER_ARGUMENTS)
        cls.log = WORK / "window.log"
        cls.process = cls.prefix.start(APP, "--automation", extra_env=environment, log=cls.log)

    @classmethod
    def tearDownClass(cls):
        if cls.process.poll() is None:
            cls.standin.play({"do": "close-request"})
            try:
                cls.process.wait(timeout=30)
            except Exception:
                cls.process.kill()
                cls.process.wait()
        cls.standin.close()
        cls.prefix.close()

    def test_refuses_automation_and_opens_the_compiled_in_dashboard(self):
        s = self.standin
        try:
            s.wait_for("navigation", timeout=120, uri=DASHBOARD)
        except AssertionError:
            raise AssertionError(f"no navigation to {DASHBOARD}: {self.log.read_text(errors='replace')}") from None
        environment = s.of("environment")[0]
        self.assertEqual(environment.get("additionalBrowserArguments"), "")
        settings = {r["name"]: r["value"] for r in s.of("setting")}
        self.assertEqual(settings.get("AreDevToolsEnabled"), False)
        self.assertEqual(settings.get("AreDefaultContextMenusEnabled"), False)


if __name__ == "__main__":
    unittest.main(verbosity=2)
