"""End to end through the window under Xvfb: the dashboard's walk-through (screenshots kept as
artifacts), the title bar's buttons, and the page at the window's minimum size and in the dark
theme. Usage (under xvfb-run, Debian's /usr/bin/python3):

    e2e_dashboard.py --window BIN --devserver BIN [--port N] --artifacts DIR
"""
import argparse
import os
import subprocess
import sys
import time

from dashboard_page import Dashboard, StepFailed
from harness import Session, wait_until
from walkthrough import Walkthrough

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print(f"FAIL  {text}")


def ask(window, command):
    answer = window.invoke(command)
    if not answer["ok"]:
        raise StepFailed(f"{command} failed: {answer['value']}")
    return answer["value"]


def session(options, **kwargs):
    return Session(options.window, options.devserver, options.port, **kwargs)


def open_dashboard(run):
    window = run.open_window()
    Dashboard(window).wait_ready()
    return window


def window_state():
    """WM_STATE and _NET_WM_STATE of the window as the X server holds them."""
    result = subprocess.run(["xprop", "-name", "Druvanta", "WM_STATE", "_NET_WM_STATE"],
                            capture_output=True, text=True, timeout=10)
    return result.stdout


def test_walkthrough(options):
    with session(options) as run:
        open_dashboard(run)
        shots = os.path.join(options.artifacts, "walkthrough")
        check(Walkthrough(run, shots).walk() == 0, "the walk-through through the dashboard")
        check(os.path.exists(os.path.join(shots, "03-install-the-runtime.png")), "a screenshot after the install")


def test_maximize_restore_and_close(options):
    with session(options) as run:
        window = open_dashboard(run)
        driver = window.driver
        check(ask(window, "window.is_maximized") is False, "the window starts not maximized")
        driver.find_element("id", "btn-maximize").click()
        wait_until(lambda: ask(window, "window.is_maximized"), what="the window to maximize")
        wait_until(lambda: window.script("return document.getElementById('btn-maximize').dataset.maximized") == "true",
                   timeout=5, what="the maximize button to turn into restore")
        # The view takes the maximized size a moment after the window manager reports it; a
        # click before that lands where the button was.
        wait_until(lambda: window.script("return window.innerWidth === screen.availWidth"),
                   timeout=5, what="the page to fill the maximized window")
        driver.find_element("id", "btn-maximize").click()
        wait_until(lambda: ask(window, "window.is_maximized") is False, what="the window to restore")
        wait_until(lambda: window.script("return document.getElementById('btn-maximize').dataset.maximized") == "false",
                   timeout=5, what="the restore button to turn back into maximize")
        # Likewise the page keeps the maximized size a moment after the restore: Close, at the
        # right edge, would be clicked where the window no longer is.
        wait_until(lambda: window.script("return window.innerWidth") == ask(window, "window.inner_size")["width"],
                   timeout=5, what="the page to take the restored window's size")
        check(len(window.processes()) == 1, "one window process runs")
        try:
            driver.find_element("id", "btn-close").click()
        except Exception:  # the session ends with its window
            pass
        wait_until(lambda: not window.processes(), timeout=20, what="the window process to end after close")


def test_minimize(options):
    with session(options) as run:
        window = open_dashboard(run)
        check("Iconic" not in window_state(), "the window starts not minimized")
        # Clicked from a script: WebDriver's own click waits for the page to draw again, which a
        # view minimized by that click may never do.
        window.script("document.getElementById('btn-minimize').click()")
        # A minimized view stops drawing, so the X server, not the page, tells its state.
        wait_until(lambda: "Iconic" in window_state() and "_NET_WM_STATE_HIDDEN" in window_state(),
                   what="the window to be minimized")


def test_fits_the_minimum_size_and_follows_dark(options):
    with session(options, dark=True) as run:
        window = open_dashboard(run)
        window.driver.set_window_rect(width=1024, height=700)
        wait_until(lambda: ask(window, "window.inner_size") == {"width": 1024, "height": 700},
                   what="the window at 1024 x 700")
        overflow = window.script(
            "const d = document.documentElement;"
            "const out = Array.from(document.querySelectorAll('button, h2, #last-answer')).filter((n) => {"
            "  const r = n.getBoundingClientRect(); return r.right > innerWidth || r.bottom > innerHeight; });"
            "return [d.scrollWidth - innerWidth, d.scrollHeight - innerHeight, out.map((n) => n.id || n.textContent)];")
        check(overflow == [0, 0, []], f"the page fits 1024 x 700 (overflow: {overflow})")
        cut = window.script(
            "return Array.from(document.querySelectorAll('button .label, button .command-name'))"
            ".filter((n) => n.scrollWidth > n.clientWidth).map((n) => n.textContent);")
        check(cut == [], f"every button's label and command name shows whole at 1024 x 700 (cut: {cut})")
        check(ask(window, "window.theme") == "dark", "the window reports the dark theme")
        wait_until(lambda: window.script("return document.documentElement.dataset.theme") == "dark",
                   what="the page to turn dark")
        window.screenshot(os.path.join(options.artifacts, "minimum-size-dark.png"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--window", required=True)
    parser.add_argument("--devserver", required=True)
    # A window build with its port compiled in; without it the servers take free ports.
    parser.add_argument("--port", type=int, default=0)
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
