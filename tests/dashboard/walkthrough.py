"""The product's main job done through the dashboard in the window, as a person would: the
empty state, installs with progress, updates after newer builds are published, rollback,
start and stop of the runtime, removal once the page has asked. Each step checks what the page shows and saves a
screenshot. Used by scripts/demo and by the end-to-end test.

    /usr/bin/python3 walkthrough.py --window BIN --devserver BIN [--port N] --shots DIR [--home DIR]

Exits 0 when every step showed what it should, 1 otherwise. Needs DISPLAY (e.g. xvfb-run).
"""
import argparse
import json
import os
import sys

from dashboard_page import Dashboard, StepFailed
from harness import Session, wait_until

NOT_INSTALLED_FIRST = "Install the runtime before installing an engine"
NOTHING_TO_ROLL_BACK = "nothing to roll back: no previous version retained"


def state(runtime=None, previous=None, binary=False, versions=(), engine=None, engine_previous=None):
    return {"runtimeVersion": runtime, "runtimePrevious": previous, "runtimeBinaryPresent": binary,
            "installedRuntimeVersions": list(versions),
            "engines": [{"engine": "mlx", "version": None, "previous": None},
                        {"engine": "cuda", "version": engine, "previous": engine_previous}]}


class Walkthrough:
    """The steps, in a session whose window is open on the dashboard."""

    def __init__(self, session, shots, say=print):
        self.session = session
        self.page = Dashboard(session.window)
        self.shots = shots
        self.say = say
        self.count = 0
        os.makedirs(shots, exist_ok=True)

    def shot(self, name):
        self.count += 1
        path = os.path.join(self.shots, f"{self.count:02d}-{name}.png")
        self.session.window.screenshot(path)
        return path

    def expect_state(self, expected):
        wait_until(lambda: self.page.state_report() == expected, timeout=20,
                   what=f"the state {json.dumps(expected)} (shown: {json.dumps(self.page.state_report())})")

    def expect_answer(self, command, kind, detail):
        got = self.page.click_and_wait_for_answer(command)
        if got != (kind, detail):
            raise StepFailed(f"{command} answered {got}, expected {(kind, detail)}")
        if kind == "error":
            last = self.page.script("const n = document.getElementById('last-answer');"
                                   "return [n.classList.contains('error'), n.getAttribute('role'),"
                                   " n.querySelector('.answer-text')?.textContent];")
            if not (last[0] and last[1] == "alert" and last[2] == detail):
                raise StepFailed(f"the failure of {command} is not shown as an error: {last}")

    def expect_operation_done(self, op, message):
        entry = wait_until(lambda: self.page.script(
            "const n = document.getElementById(arguments[0]);"
            "return n && n.dataset.state && n.dataset.state !== 'running' ? [n.dataset.state, n.dataset.phase,"
            " n.querySelector('.op-step').textContent, parseInt(n.querySelector('.op-events').textContent)] : null;",
            f"op-{op}"), timeout=60, what=f"the progress of {op} to end")
        if entry[:3] != ["done", "done", message]:
            raise StepFailed(f"the progress of {op} ended as {entry[:3]}, expected done with {message!r}")
        # download at 0 %, at least one chunk, then verify, unpack, activate and done.
        if entry[3] < 6:
            raise StepFailed(f"{op} showed only {entry[3]} progress events")

    def steps(self):
        page = self.page
        yield "empty state", lambda: self.expect_state(state())
        yield "an engine install without a runtime fails as an error", lambda: (
            self.expect_answer("install_engine", "error", NOT_INSTALLED_FIRST), self.expect_state(state()))

        def install_runtime():
            self.expect_answer("install_runtime", "ok", '"0.3.0"')
            self.expect_operation_done("install_runtime", "Runtime 0.3.0 ready")
            self.expect_state(state("0.3.0", None, True, ["0.3.0"]))
        yield "install the runtime", install_runtime

        def install_engine():
            self.expect_answer("install_engine", "ok", '"1.0.0"')
            self.expect_operation_done("install_engine", "cuda engine 1.0.0 ready")
            self.expect_state(state("0.3.0", None, True, ["0.3.0"], "1.0.0"))
        yield "install the engine that fits", install_engine

        def update_both():
            self.session.releases.publish("runtime", "0.4.0")
            self.session.releases.publish("cuda", "1.1.0")
            # Both at once: the page shows the two operations apart.
            page.driver.find_element("id", "cmd-update_runtime").click()
            self.expect_answer("update_engine", "ok", '"1.1.0"')
            self.expect_operation_done("update_runtime", "Runtime 0.4.0 ready")
            self.expect_operation_done("update_engine", "cuda engine 1.1.0 ready")
            self.expect_state(state("0.4.0", "0.3.0", True, ["0.3.0", "0.4.0"], "1.1.0", "1.0.0"))
        yield "publish newer builds and update both at once", update_both

        def roll_back():
            self.expect_answer("rollback_runtime", "ok", '"0.3.0"')
            self.expect_state(state("0.3.0", None, True, ["0.3.0", "0.4.0"], "1.1.0", "1.0.0"))
            self.expect_answer("rollback_runtime", "error", NOTHING_TO_ROLL_BACK)
        yield "roll the runtime back", roll_back

        def start_and_stop():
            if self.session.window.invoke("runtime_installed") != {"ok": True, "value": True}:
                raise StepFailed("the runtime should be installed here")
            self.expect_answer("start_runtime", "ok", "true")
            status = page.script("return document.getElementById('process-status').dataset.state")
            if status != "running":
                raise StepFailed(f"after start_runtime the runtime shows as {status}")
            self.shot("runtime-running")
            self.expect_answer("stop_runtime", "ok", "null")
            status = page.script("return document.getElementById('process-status').dataset.state")
            if status != "stopped":
                raise StepFailed(f"after stop_runtime the runtime shows as {status}")
        yield "start and stop the runtime", start_and_stop

        def remove():
            # The page asks first; the question is worth a picture of its own.
            before = len(page.answers())
            page.driver.find_element("id", "cmd-remove_engine").click()
            wait_until(page.dialog_command, timeout=5, what="the question before the removal")
            self.shot("asked-before-removing")
            page.answer_confirmation(accept=True)
            if page.wait_for_answer("remove_engine", before) != ("ok", "null"):
                raise StepFailed("remove_engine did not answer null")
            self.expect_state(state("0.3.0", None, True, ["0.3.0", "0.4.0"]))
            self.expect_answer("remove_runtime", "ok", "null")
            self.expect_state(state())
        yield "remove the engine and the runtime", remove

    def walk(self):
        """Runs every step; returns the number of steps that differed."""
        failures = 0
        for name, action in self.steps():
            try:
                action()
                self.say(f"ok    {name}")
            except StepFailed as difference:
                failures += 1
                self.say(f"FAIL  {name}: {difference}")
            self.shot(name.replace(" ", "-"))
        return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--devserver", required=True)
    # A window build with its port compiled in (the product's); without it the servers take free ports.
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--home")
    options = parser.parse_args()
    with Session(options.window, options.devserver, options.port, options.home) as session:
        print(f"HOME for this walk-through: {session.home.home}")
        Dashboard(session.open_window()).wait_ready()
        failures = Walkthrough(session, options.shots).walk()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
