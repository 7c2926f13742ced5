"""The development dashboard in the window, as its end-to-end tests, the walk-through and the
benchmarks read and drive it: by element ids and data attributes, never by wording. Every call
blocks; timeouts raise harness.StepFailed."""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from harness import StepFailed, wait_until  # noqa: E402

__all__ = ["CONFIRMED", "Dashboard", "StepFailed"]

# The commands that ask for a confirmation in the page before they run.
CONFIRMED = ("remove_runtime", "remove_engine")


class Dashboard:
    def __init__(self, window):
        self.window = window
        self.driver = window.driver

    def script(self, source, *args):
        return self.window.script(source, *args)

    def wait_ready(self):
        """Waits until the page has wired its controls and shown the first state report."""
        wait_until(lambda: self.script("return document.body.dataset.ready === 'true' &&"
                                       " Boolean(document.getElementById('state-view').dataset.report)"),
                   what="the dashboard to read the state", timeout=30)
        return self

    def state_report(self):
        report = self.script("return document.getElementById('state-view').dataset.report || null")
        return json.loads(report) if report else None

    def answers(self):
        """The answers list, newest first: (command, "ok" | "error", answer detail) per entry."""
        return self.script(
            "return Array.from(document.querySelectorAll('#answer-log li[data-command]'))"
            ".map((li) => [li.dataset.command, li.className, li.dataset.answer]);")

    def dialog_command(self):
        """The command the open confirmation asks about, or None when none is open."""
        return self.script("const d = document.getElementById('confirm-dialog');"
                           "return d.open ? d.dataset.command : null;")

    def answer_confirmation(self, accept):
        wait_until(self.dialog_command, what="the confirmation", timeout=5)
        self.driver.find_element("id", "confirm-accept" if accept else "confirm-cancel").click()
        wait_until(lambda: self.dialog_command() is None, what="the confirmation to close", timeout=5)

    def wait_for_answer(self, command, before, timeout=120):
        """Waits for an answer of command beyond the first `before` ones; returns (kind, detail)."""
        answers = wait_until(lambda: (lambda a: a if len(a) > before and a[0][0] == command else None)(self.answers()),
                             timeout=timeout, what=f"the answer of {command}")
        return answers[0][1], answers[0][2]

    def click_and_wait_for_answer(self, command, timeout=120):
        """Clicks the command's button (and confirms, where it asks); returns (kind, detail)."""
        before = len(self.answers())
        self.driver.find_element("id", f"cmd-{command}").click()
        if command in CONFIRMED:
            self.answer_confirmation(accept=True)
        return self.wait_for_answer(command, before, timeout)

    def enabled(self, *ids):
        return [self.script("return !document.getElementById(arguments[0]).disabled", i) for i in ids]
