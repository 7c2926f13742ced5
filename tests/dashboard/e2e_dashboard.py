"""End to end through the window under Xvfb: the dashboard's walk-through (screenshots kept as
artifacts), the title bar's buttons, and the page at the window's minimum size and in the dark
theme. Usage (under xvfb-run, Debian's /usr/bin/python3):

    e2e_dashboard.py --window BIN --devserver BIN --port N --artifacts DIR
"""
import argparse
import os
import subprocess
import sys
import time

from walkthrough import Walkthrough
from window_session import StepFailed, WindowRun

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print(f"FAIL  {text}")


def ask(run, command):
    kind, value = run.invoke(command)
    if kind != "ok":
        raise StepFailed(f"{command} failed: {value}")
    return value


def window_state(run):
    """WM_STATE and _NET_WM_STATE of the window as the X server holds them."""
    result = subprocess.run(["xprop", "-name", "Druvanta", "WM_STATE", "_NET_WM_STATE"],
                            capture_output=True, text=True, timeout=10)
    return result.stdout


def test_walkthrough(options):
    with WindowRun(options.window, options.devserver, options.port) as run:
        run.open_window()
        shots = os.path.join(options.artifacts, "walkthrough")
        check(Walkthrough(run, shots).walk() == 0, "the walk-through through the dashboard")
        check(os.path.exists(os.path.join(shots, "03-install-the-runtime.png")), "a screenshot after the install")


def test_maximize_restore_and_close(options):
    with WindowRun(options.window, options.devserver, options.port) as run:
        driver = run.open_window()
        check(ask(run, "window.is_maximized") is False, "the window starts not maximized")
        driver.find_element("id", "btn-maximize").click()
        run.wait_for(lambda: ask(run, "window.is_maximized"), "the window to maximize")
        run.wait_for(lambda: run.script("return document.getElementById('btn-maximize').dataset.maximized") == "true",
                     "the maximize button to turn into restore", 5)
        driver.find_element("id", "btn-maximize").click()
        run.wait_for(lambda: ask(run, "window.is_maximized") is False, "the window to restore")
        run.wait_for(lambda: run.script("return document.getElementById('btn-maximize').dataset.maximized") == "false",
                     "the restore button to turn back into maximize", 5)
        check(len(run.window_processes()) == 1, "one window process runs")
        try:
            driver.find_element("id", "btn-close").click()
        except Exception:  # the session ends with its window
            pass
        run.wait_for(lambda: not run.window_processes(), "the window process to end after close", 20)


def test_minimize(options):
    with WindowRun(options.window, options.devserver, options.port) as run:
        driver = run.open_window()
        check("Iconic" not in window_state(run), "the window starts not minimized")
        driver.find_element("id", "btn-minimize").click()
        # A minimized view stops drawing, so the X server, not the page, tells its state.
        run.wait_for(lambda: "Iconic" in window_state(run) and "_NET_WM_STATE_HIDDEN" in window_state(run),
                     "the window to be minimized")


def test_fits_the_minimum_size_and_follows_dark(options):
    with WindowRun(options.window, options.devserver, options.port, dark=True) as run:
        driver = run.open_window()
        driver.set_window_rect(width=1024, height=700)
        run.wait_for(lambda: ask(run, "window.inner_size") == {"width": 1024, "height": 700},
                     "the window at 1024 x 700")
        overflow = run.script(
            "const d = document.documentElement;"
            "const out = Array.from(document.querySelectorAll('button, h2, #last-answer')).filter((n) => {"
            "  const r = n.getBoundingClientRect(); return r.right > innerWidth || r.bottom > innerHeight; });"
            "return [d.scrollWidth - innerWidth, d.scrollHeight - innerHeight, out.map((n) => n.id || n.textContent)];")
        check(overflow == [0, 0, []], f"the page fits 1024 x 700 (overflow: {overflow})")
        check(ask(run, "window.theme") == "dark", "the window reports the dark theme")
        run.wait_for(lambda: run.script("return document.documentElement.dataset.theme") == "dark",
                     "the page to turn dark")
        run.screenshot(os.path.join(options.artifacts, "minimum-size-dark.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--devserver", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--artifacts", required=True)
    options = parser.parse_args()
    os.makedirs(options.artifacts, exist_ok=True)
    for test in (test_walkthrough, test_maximize_restore_and_close, test_minimize,
                 test_fits_the_minimum_size_and_follows_dark):
        started = time.monotonic()
        try:
            test(options)
        except StepFailed as difference:
            check(False, f"{test.__name__}: {difference}")
        print(f"done  {test.__name__} ({time.monotonic() - started:.1f} s)")
    print(f"artifacts: {options.artifacts}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
