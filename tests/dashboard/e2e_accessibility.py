"""The dashboard for people who use the keyboard or assistive technology, in the real window
under Xvfb: axe-core finds no serious or critical violation in the light and dark themes, empty,
after a failure, after installs and with the removal confirmation open; every control is
reached with Tab and shows a focus ring of at least 3:1 against what lies under it; the main
job runs from the keyboard alone; Start and Stop are enabled only when they can act; answers read as sentences
around the exact texts the application sent. Screenshots of every state go to --artifacts.

    e2e_accessibility.py --window BIN --devserver BIN [--port N] --axe AXE_MIN_JS --artifacts DIR
"""
import argparse
import json
import os
import sys
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from dashboard_page import Dashboard
from harness import Session, wait_until

NOT_INSTALLED_FIRST = "Install the runtime before installing an engine"
OPTIONS = None

# Every violation axe-core finds, as {id, impact, help, nodes: [{target, summary}]}.
RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, { resultTypes: ["violations"] }).then(
  (result) => done(result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
    nodes: v.nodes.map((n) => ({ target: n.target.join(" "), summary: n.failureSummary })) }))),
  (error) => done([{ id: "axe-error", impact: "critical", help: String(error), nodes: [] }]));
"""

# The focused element and its focus ring: [name, ring colour as [r, g, b, a], ring width in px,
# the colour under the ring, their contrast ratio]. The ring lies outside the element unless its
# offset is negative, so it is drawn over the parent's background, or else over the element's own.
FOCUS_RING = """
const el = document.activeElement;
if (!el || el === document.body) return null;
const rgba = (text) => { const m = text.match(/[\\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; };
const over = (top, bottom) => top.slice(0, 3).map((c, i) => c * top[3] + bottom[i] * (1 - top[3])).concat([1]);
const background = (node) => {
  const layers = [];
  for (let n = node; n && n.nodeType === 1; n = n.parentElement) layers.push(rgba(getComputedStyle(n).backgroundColor));
  return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
};
const luminance = (c) => {
  const [r, g, b] = c.slice(0, 3).map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const style = getComputedStyle(el);
const under = background(parseFloat(style.outlineOffset) < 0 ? el : el.parentElement);
const ring = over(rgba(style.outlineColor), under);
const [hi, lo] = [luminance(ring), luminance(under)].sort((a, b) => b - a);
const width = style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth);
return [el.id || el.tagName.toLowerCase() + "." + el.className, rgba(style.outlineColor), width, under,
        Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100];
"""

# What Tab should reach: every enabled button and focusable region outside a closed dialog.
REACHABLE = """
const open = document.querySelector("dialog[open]");
const scope = open || document;
return Array.from(scope.querySelectorAll("button, [tabindex='0']"))
  .filter((n) => !n.disabled && n.getClientRects().length > 0 && (open || !n.closest("dialog")))
  .map((n) => n.id);
"""


def press(driver, *keys):
    chain = ActionChains(driver)
    for key in keys:
        chain.send_keys(key)
    chain.perform()


def active_id(window):
    return window.script("return document.activeElement && document.activeElement.id")


def tab_to(window, element_id, limit=40):
    """Presses Tab until element_id has the focus; fails when Tab never reaches it."""
    for _ in range(limit):
        if active_id(window) == element_id:
            return
        press(window.driver, Keys.TAB)
    raise AssertionError(f"Tab never reached #{element_id}")


def focus_cycle(window, limit=60):
    """Presses Tab until the focus comes round again; returns the FOCUS_RING of every stop."""
    stops = []
    for _ in range(limit):
        press(window.driver, Keys.TAB)
        ring = window.script(FOCUS_RING)
        if ring is None:
            continue
        if stops and ring[0] == stops[0][0]:
            break
        stops.append(ring)
    return stops


class DashboardSession(unittest.TestCase):
    """Helpers over one Session of the dashboard window (a new one per test)."""

    def open(self, dark=False):
        session = Session(OPTIONS.window, OPTIONS.devserver, OPTIONS.port, dark=dark)
        self.addCleanup(session.__exit__)
        session.__enter__()
        self.session = session
        self.window = session.open_window()
        self.page = Dashboard(self.window).wait_ready()
        self.theme = "dark" if dark else "light"
        wait_until(lambda: self.window.script("return document.documentElement.dataset.theme") == self.theme,
                   what=f"the {self.theme} theme")
        return self.page

    def answered(self, command, kind="ok", detail=None):
        got = self.page.click_and_wait_for_answer(command)
        self.assertEqual(got[0], kind, f"{command} answered {got}")
        if detail is not None:
            self.assertEqual(got[1], detail)
        return got

    def shot(self, name):
        self.window.screenshot(os.path.join(OPTIONS.artifacts, f"{self.theme}-{name}.png"))


class AxeAndFocusInBothThemes(DashboardSession):
    def axe(self):
        with open(OPTIONS.axe) as source:
            self.window.script(source.read())
        return self.window.driver.execute_async_script(RUN_AXE)

    def check_axe(self, state):
        violations = self.axe()
        for v in violations:
            print(f"axe {self.theme} {state}: {v['impact']} {v['id']} ({v['help']}): "
                  + "; ".join(n["target"] for n in v["nodes"]))
        print(f"axe {self.theme} {state}: {len(violations)} violation(s) in all, "
              f"{sum(v['impact'] in ('serious', 'critical') for v in violations)} serious or critical")
        severe = [f"{v['impact']} {v['id']}: {json.dumps(v['nodes'])}" for v in violations
                  if v["impact"] in ("serious", "critical")]
        self.assertEqual(severe, [], f"axe-core in the {self.theme} theme, {state}")

    def check_focus(self, state):
        expected = self.window.script(REACHABLE)
        stops = focus_cycle(self.window)
        # WebKit hands the focus to an open modal dialog itself when Tab wraps round; its ring
        # is checked below like any other.
        reached = [s[0] for s in stops if s[0] != self.window.script(
            "return document.querySelector('dialog[open]')?.id ?? null")]
        self.assertEqual(sorted(reached), sorted(expected), f"Tab order, {self.theme} theme, {state}")
        for name, ring, width, under, ratio in stops:
            with self.subTest(theme=self.theme, state=state, control=name):
                self.assertGreaterEqual(width, 2, f"{name} shows no focus ring")
                self.assertGreaterEqual(ratio, 3.0, f"{name}: ring {ring} over {under}")
        print(f"focus {self.theme} {state}: {len(stops)} controls, ring contrast "
              f"{min(s[4] for s in stops)} to {max(s[4] for s in stops)}")

    def test_each_state(self):
        for dark in (False, True):
            with self.subTest(dark=dark):
                page = self.open(dark)
                self.check_axe("empty")
                self.check_focus("empty")
                self.shot("empty")

                self.answered("install_engine", "error", NOT_INSTALLED_FIRST)
                self.check_axe("after a failure")
                self.shot("after-a-failure")
                self.answered("install_runtime")
                self.answered("install_engine")
                self.answered("start_runtime")
                self.check_axe("after installs")
                self.check_focus("after installs")
                press(self.window.driver, Keys.TAB)
                self.shot("after-installs-focus")

                page.driver.find_element("id", "cmd-remove_runtime").click()
                wait_until(page.dialog_command, what="the confirmation")
                self.check_axe("removal confirmation open")
                self.check_focus("removal confirmation open")
                self.shot("confirm-removal")
                page.answer_confirmation(accept=False)
                self.session.__exit__()


class KeyboardAlone(DashboardSession):
    def test_install_start_stop_and_remove_with_the_keyboard(self):
        page = self.open()
        driver = self.window.driver
        tab_to(self.window, "cmd-install_runtime")
        press(driver, Keys.ENTER)
        self.assertEqual(page.wait_for_answer("install_runtime", 0), ("ok", '"0.3.0"'))

        # Start hands the focus on to Stop, which hands it back.
        wait_until(lambda: page.enabled("cmd-start_runtime") == [True], what="Start to be enabled")
        tab_to(self.window, "cmd-start_runtime")
        press(driver, " ")
        self.assertEqual(page.wait_for_answer("start_runtime", 1)[0], "ok")
        self.assertEqual(active_id(self.window), "cmd-stop_runtime")
        press(driver, Keys.ENTER)
        self.assertEqual(page.wait_for_answer("stop_runtime", 2)[0], "ok")
        self.assertEqual(active_id(self.window), "cmd-start_runtime")

        # Escape cancels the removal and gives the focus back; Tab, Enter confirms it.
        tab_to(self.window, "cmd-remove_runtime")
        press(driver, Keys.ENTER)
        wait_until(page.dialog_command, what="the confirmation")
        self.assertEqual(active_id(self.window), "confirm-cancel")
        press(driver, Keys.ESCAPE)
        wait_until(lambda: page.dialog_command() is None, what="Escape to close the confirmation")
        self.assertEqual(active_id(self.window), "cmd-remove_runtime")
        self.assertEqual(page.state_report()["runtimeVersion"], "0.3.0")
        before = len(page.answers())
        press(driver, Keys.ENTER)
        wait_until(page.dialog_command, what="the confirmation")
        press(driver, Keys.TAB)
        self.assertEqual(active_id(self.window), "confirm-accept")
        press(driver, Keys.ENTER)
        self.assertEqual(page.wait_for_answer("remove_runtime", before), ("ok", "null"))
        wait_until(lambda: page.state_report()["runtimeVersion"] is None, what="the runtime to be gone")

        # The answers list scrolls from the keyboard once it is longer than its box.
        tab_to(self.window, "cmd-runtime_installed")
        while self.window.script("const l = document.getElementById('answer-log');"
                                 "return l.scrollHeight <= l.clientHeight;"):
            count = len(page.answers())
            press(driver, Keys.ENTER)
            page.wait_for_answer("runtime_installed", count)
        tab_to(self.window, "answer-log")
        press(driver, Keys.END)
        wait_until(lambda: self.window.script("return document.getElementById('answer-log').scrollTop > 0"),
                   what="End to scroll the answers list")


class StartStopAndAnswers(DashboardSession):
    def test_start_and_stop_are_enabled_only_when_they_can_act(self):
        page = self.open()
        buttons = ("cmd-start_runtime", "cmd-stop_runtime")

        def expect(start, stop, after):
            wait_until(lambda: page.enabled(*buttons) == [start, stop], timeout=10,
                       what=f"Start {'on' if start else 'off'} and Stop {'on' if stop else 'off'} {after} "
                            f"(shown: {page.enabled(*buttons)})")

        steps = [
            ("with nothing installed", None, False, False),
            ("after the install", "install_runtime", True, False),
            ("while it runs", "start_runtime", False, True),
            ("after a reload while it runs", "reload", False, True),
            ("after the stop", "stop_runtime", True, False),
            ("after the removal", "remove_runtime", False, False),
        ]
        for after, action, start, stop in steps:
            if action == "reload":
                self.window.driver.refresh()
                page.wait_ready()
            elif action:
                self.answered(action)
            expect(start, stop, after)

    def test_answers_read_as_sentences_around_the_exact_texts(self):
        self.open()
        last = ("const n = document.getElementById('last-answer');"
                "return ['.answer-sentence', '.answer-text', '.command-name']"
                ".map((s) => n.querySelector(s)?.textContent ?? null);")
        cases = [
            ("install_engine", "error", ["Could not install the engine", NOT_INSTALLED_FIRST, "install_engine"]),
            ("install_runtime", "ok", ["Runtime 0.3.0 installed", None, "install_runtime"]),
            ("runtime_installed", "ok", ["The runtime is installed", None, "runtime_installed"]),
            ("start_runtime", "ok", ["Runtime started", None, "start_runtime"]),
            ("rollback_runtime", "error",
             ["Could not roll the runtime back", "nothing to roll back: no previous version retained",
              "rollback_runtime"]),
            ("remove_runtime", "ok", ["Runtime removed", None, "remove_runtime"]),
        ]
        for command, kind, shown in cases:
            with self.subTest(command=command):
                self.answered(command, kind)
                self.assertEqual(self.window.script(last), shown)
                whole = " ".join(filter(None, shown[:2])) if shown[1] is None else f"{shown[0]}: {shown[1]}"
                self.assertEqual(self.window.script("return document.getElementById('last-answer').textContent"),
                                 f"{'✓' if kind == 'ok' else '✕'}{whole} {command}")
        # The labels are words; each command's name stays under its label for developers.
        labels = self.window.script(
            "return Array.from(document.querySelectorAll('button[data-command]')).map((b) =>"
            " [b.dataset.command, b.querySelector('.label').textContent, b.querySelector('.command-name').textContent]);")
        self.assertEqual(len(labels), 12)
        for command, label, name in labels:
            with self.subTest(button=command):
                self.assertNotIn("_", label)
                self.assertEqual(name, command)

    def test_removal_runs_only_after_confirmation(self):
        page = self.open()
        self.answered("install_runtime")
        self.answered("install_engine")
        before = len(page.answers())
        page.driver.find_element("id", "cmd-remove_engine").click()
        wait_until(page.dialog_command, what="the confirmation")
        self.assertIn("1.0.0", self.window.script("return document.getElementById('confirm-body').textContent"))
        page.answer_confirmation(accept=False)
        self.assertEqual(len(page.answers()), before)
        self.assertEqual(page.state_report()["engines"][1]["version"], "1.0.0")
        self.answered("remove_engine", "ok", "null")
        wait_until(lambda: page.state_report()["engines"][1]["version"] is None, what="the engine to be gone")


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    for name in ("--window", "--devserver", "--axe", "--artifacts"):
        parser.add_argument(name, required=True)
    # A window build with its port compiled in; without it the servers take free ports.
    parser.add_argument("--port", type=int, default=0)
    OPTIONS, rest = parser.parse_known_args()
    if not os.path.exists(OPTIONS.axe):
        sys.exit(f"axe-core is missing at {OPTIONS.axe}: run scripts/install-deps")
    os.makedirs(OPTIONS.artifacts, exist_ok=True)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
