"""What the window's hardware acceleration costs and saves on the dashboard, under the X server of
DISPLAY (run it under xvfb-run). Nothing here is a test.

Contenders, run interleaved on the same page from one development release server: the window
built without hardware acceleration (the default), the window built with it, and surf. The page
is a copy of the dashboard with a script that drives it and reports through requests the server
logs; for each contender and run:
  1. start to the load event; RSS and PSS of the whole process tree (shell, web and network
     processes) after 10 s idle;
  2. scrolling: the page (its content repeated so that it scrolls) scrolled by script every frame
     for 6 s: frames per second, 95th percentile of the frame interval, CPU seconds of the process
     tree per second;
  3. progress animations: four operations in the dashboard's own markup, two with the sweeping
     indeterminate bar, two whose bar grows every frame (as a download's events draw it), for 6 s:
     the same figures.
Prints the median of the runs for each contender.

Usage: /usr/bin/python3 window_acceleration.py --devserver BIN --port N --runs N
         --contender NAME=COMMAND [--contender ...]
where COMMAND is run through the shell with {url} replaced by the page's address; a window build
opens its compiled-in dashboard URL, which must be http://127.0.0.1:PORT/dashboard.
"""
import argparse
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from harness import memory_kib, process_tree  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TICKS = os.sysconf("SC_CLK_TCK")

DRIVER = """<script>
addEventListener("load", () => {
  const mark = (name) => { new Image().src = "/dashboard/mark-" + name + ".png"; };
  mark("loaded");
  const frames = (seconds, step) => new Promise((resolve) => {
    const times = [];
    const tick = (now) => {
      times.push(now);
      step(now - times[0]);
      if (now - times[0] < seconds * 1000) requestAnimationFrame(tick); else resolve(times);
    };
    requestAnimationFrame(tick);
  });
  const summary = (times) => {
    const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
    const fps = (times.length - 1) / ((times[times.length - 1] - times[0]) / 1000);
    return `fps${fps.toFixed(1)}-p95ms${gaps[Math.floor(gaps.length * 0.95)].toFixed(1)}`;
  };
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    await pause(12000);
    const main = document.querySelector("main");
    for (let i = 0; i < 4; ++i) {
      const copy = main.cloneNode(true);
      copy.querySelectorAll("[id]").forEach((node) => node.removeAttribute("id"));
      main.parentNode.appendChild(copy);
    }
    await pause(1000);
    const range = document.documentElement.scrollHeight - innerHeight;
    mark("scroll-start");
    const scrolled = await frames(6, (t) => window.scrollTo(0, range * (1 - Math.cos(t / 1000 * Math.PI)) / 2));
    mark("scroll-end-" + summary(scrolled));
    window.scrollTo(0, 0);
    const fills = [];
    for (let i = 0; i < 4; ++i) {
      const fill = Object.assign(document.createElement("div"), { className: "fill" });
      const bar = Object.assign(document.createElement("div"), { className: i < 2 ? "bar indeterminate" : "bar" });
      bar.appendChild(fill);
      const entry = Object.assign(document.createElement("li"), { className: "operation" });
      entry.dataset.state = "running";
      entry.appendChild(bar);
      document.querySelector("ul.scroll, #operations").appendChild(entry);
      if (i >= 2) fills.push(fill);
    }
    await pause(1000);
    mark("animations-start");
    const animated = await frames(6, (t) => fills.forEach((fill) => { fill.style.width = `${(t / 60) % 100}%`; }));
    mark("animations-end-" + summary(animated));
  })();
});
</script>
"""


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except (OSError, IndexError, ValueError):
            pass
    return total / TICKS


class Server:
    """The development release server serving the driven copy of the dashboard; each mark the
    page requests is kept with the time it was logged and the process tree's CPU time then."""

    def __init__(self, devserver, port, work):
        page = os.path.join(work, "dashboard")
        shutil.copytree(os.path.join(SOURCE, "dashboard"), page)
        index = os.path.join(page, "index.html")
        with open(index) as f:
            html = f.read()
        with open(index, "w") as f:
            f.write(html.replace("</head>", DRIVER + "</head>"))
        self.process = subprocess.Popen([devserver, "--port", str(port), "--dir", os.path.join(work, "releases"),
                                         "--dashboard", page], stdout=subprocess.PIPE, text=True)
        self.lock = threading.Lock()
        self.marks = {}
        self.watched = None
        self.changed = threading.Condition(self.lock)
        ready = threading.Event()
        threading.Thread(target=self._read, args=(ready,), daemon=True).start()
        if not ready.wait(30):
            raise RuntimeError("the development release server did not start")

    def _read(self, ready):
        for line in self.process.stdout:
            if line.startswith("devserver: serving"):
                ready.set()
            found = re.search(r"/dashboard/mark-([^ ]*)\.png", line)
            if found:
                when, cpu = time.monotonic(), cpu_seconds(process_tree(self.watched)) if self.watched else 0.0
                with self.changed:
                    name, _, detail = found.group(1).partition("-")
                    if name in ("scroll", "animations"):
                        phase, _, detail = detail.partition("-")
                        name = f"{name}-{phase}"
                    self.marks[name] = (when, cpu, detail)
                    self.changed.notify_all()

    def wait_for(self, name, timeout):
        with self.changed:
            if not self.changed.wait_for(lambda: name in self.marks, timeout):
                raise RuntimeError(f"the page never reported {name}")
            return self.marks[name]

    def stop(self):
        self.process.terminate()
        self.process.wait()


def phase_figures(server, name):
    start, cpu_start, _ = server.marks[f"{name}-start"]
    end, cpu_end, detail = server.marks[f"{name}-end"]
    found = re.fullmatch(r"fps([0-9.]+)-p95ms([0-9.]+)", detail)
    return float(found.group(1)), float(found.group(2)), (cpu_end - cpu_start) / (end - start)


def one_run(server, command, work):
    env = dict(os.environ)
    run_dir = tempfile.mkdtemp(dir=work)
    for name in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        env[name] = os.path.join(run_dir, name.lower())
        os.makedirs(env[name], mode=0o700)
    env["MESA_SHADER_CACHE_DISABLE"] = "true"
    with server.lock:
        server.marks.clear()
    started = time.monotonic()
    process = subprocess.Popen(command, shell=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server.watched = process.pid
    try:
        loaded = server.wait_for("loaded", 60)[0]
        time.sleep(max(0.0, loaded + 10 - time.monotonic()))
        rss, pss = memory_kib(process_tree(process.pid))
        server.wait_for("animations-end", 60)
        return {"load": loaded - started, "rss": rss / 1024, "pss": pss / 1024,
                "scroll": phase_figures(server, "scroll"), "animations": phase_figures(server, "animations")}
    finally:
        server.watched = None
        for pid in reversed(process_tree(process.pid)):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--devserver", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--contender", action="append", required=True)
    options = parser.parse_args()
    url = f"http://127.0.0.1:{options.port}/dashboard"
    contenders = dict(c.split("=", 1) for c in options.contender)
    work = tempfile.mkdtemp(prefix="druvanta-window-acceleration-")
    server = Server(options.devserver, options.port, work)
    results = {name: [] for name in contenders}
    try:
        for _ in range(options.runs):
            for name, command in contenders.items():  # interleaved, so drift hits all alike
                results[name].append(one_run(server, command.replace("{url}", shlex.quote(url)), work))
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    med = statistics.median
    print(f"median of {options.runs} runs; load average now {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f}")
    print(f"{'':22s} {'load s':>7s} {'RSS MiB':>8s} {'PSS MiB':>8s}   {'scroll fps':>10s} {'p95 ms':>7s} {'CPU/s':>6s}"
          f"   {'anim fps':>8s} {'p95 ms':>7s} {'CPU/s':>6s}")
    for name, samples in results.items():
        row = f"{name:22s} {med(s['load'] for s in samples):7.3f} {med(s['rss'] for s in samples):8.1f} " \
              f"{med(s['pss'] for s in samples):8.1f}  "
        for phase, width in (("scroll", 10), ("animations", 8)):
            row += f" {med(s[phase][0] for s in samples):{width}.1f} {med(s[phase][1] for s in samples):7.1f} " \
                   f"{med(s[phase][2] for s in samples):6.2f}  "
        print(row)
    for name, samples in results.items():
        per_run = " ".join(f"{s['pss']:.0f}" for s in samples)
        print(f"{name}: PSS per run {per_run} MiB")


if __name__ == "__main__":
    main()
