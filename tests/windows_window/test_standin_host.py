"""The stand-in WebView2 runtime itself, driven by its small host under Wine (no display): what
the window's tests rely on it for. Usage: test_standin_host.py WINDOWS_BIN_DIR PREFIX_DIR"""
import sys
import unittest
from pathlib import Path

from standin import StandIn, WinePrefix, windows_path

BIN = Path(sys.argv.pop(1)).resolve()
PREFIX = Path(sys.argv.pop(1)).resolve()
ORIGIN = "http://127.0.0.1:8787"
START = ORIGIN + "/dashboard"


class TheStandIn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix(PREFIX)
        cls.prefix.register_standin(BIN / "EmbeddedBrowserWebView.dll")
        cls.data = PREFIX.parent / (PREFIX.name + "-data") / "profile"
        cls.standin = StandIn()
        cls.host = cls.prefix.start(BIN / "webview2-standin-host.exe", ORIGIN, windows_path(cls.data), START,
                                    extra_env=cls.standin.environment(), log=str(PREFIX) + "-host.log")
        cls.standin.wait_for("navigation", timeout=120, uri=START)

    @classmethod
    def tearDownClass(cls):
        if cls.host.poll() is None:
            cls.host.kill()
        cls.standin.close()
        cls.prefix.close()

    def test_the_environment_reads_the_options_and_makes_the_profile_folder(self):
        environment = self.standin.of("environment")[0]
        self.assertEqual(environment["userDataFolder"], windows_path(self.data))
        self.assertTrue(environment["reuseRunningBrowser"])
        self.assertEqual(environment["runtimeKind"], 0)
        self.assertEqual(environment["schemes"], [{"name": "druvanta-ipc", "treatAsSecure": True,
                                                   "hasAuthorityComponent": True, "allowedOrigins": [ORIGIN]}])
        self.assertTrue(self.data.is_dir())
        self.assertEqual(self.standin.of("wrong-thread"), [])

    def test_requests_reach_the_handler_only_as_the_engine_lets_them(self):
        s = self.standin
        answered = s.request("druvanta-ipc://call/app.name?args=%7B%7D", origin=ORIGIN)
        # The host answers a turn later, through the deferral.
        self.assertEqual((answered["status"], answered["reason"], answered["deferred"]), (200, "OK", True))
        self.assertEqual(answered["body"], '{"uri":"druvanta-ipc://call/app.name?args=%7B%7D","origin":"' + ORIGIN + '"}')
        self.assertEqual(s.request("druvanta-ipc://call/x", origin="http://127.0.0.1:9")["error"],
                         "refused by the engine: origin not allowed")
        # Without an Origin the engine lets it through: the host must refuse it itself.
        self.assertEqual(s.request("druvanta-ipc://call/x")["status"], 403)
        self.assertEqual(s.request("druvanta-ipc://call/x", origin="http://127.0.0.1:9", engine_checks=False,
                                   child_frame=True)["status"], 200)
        self.assertEqual(s.request("https://elsewhere.example/", origin=ORIGIN)["error"],
                         "refused by the engine: origin not allowed")

    def test_an_unhandled_new_window_opens_a_popup(self):
        number = self.standin.new_id()
        self.standin.play({"do": "new-window", "id": number, "uri": "https://popup.example/"})
        record = self.standin.wait_for("new-window", id=number)
        self.assertEqual((record["handled"], record["popupOpened"]), (False, True))

    def test_zz_a_close_request_reaches_the_host_which_ends(self):
        self.standin.play({"do": "close-request"})
        self.standin.wait_for("controller-closed")
        self.assertEqual(self.host.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
