"""Scripted comparisons of the window with surf (Debian's minimal WebKitGTK browser) on the same
dashboard URL, under the X server of DISPLAY (run it under xvfb-run). Nothing here is a test.

  1. start to the page's load event, and resident memory of the whole process tree (shell plus
     WebKit's web and network processes) after 10 s idle, for the window and for surf;
  2. runtime_state round trips through the page bridge (p50, p99) while a 1 GiB engine install
     streams its progress events, and the number of events the page received.

Usage: /usr/bin/python3 window_bench.py --bin BUILD/bin --data DIR [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dashboard"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from dashboard_page import Dashboard  # noqa: E402
from harness import Home, Session, memory_kib, process_tree  # noqa: E402

WINDOW = "druvanta-e2e"  # the window's test build, told the addresses of the servers here
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BEACON = '<script>addEventListener("load", () => { new Image().src = "/dashboard/loaded.png"; });</script>'


def names(pids):
    """Each process's name with its own RSS in MiB."""
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as comm:
                out.append(f"{comm.read().strip()}={memory_kib([pid])[0] / 1024:.0f}")
        except OSError:
            pass
    return sorted(out)


class BeaconServer:
    """The development release server on a free port serving a copy of the dashboard whose load
    event requests /dashboard/loaded.png; the time that request is logged is the page's load."""

    def __init__(self, bin_dir, work):
        page = os.path.join(work, "dashboard")
        shutil.copytree(os.path.join(SOURCE, "dashboard"), page)
        index = os.path.join(page, "index.html")
        with open(index) as f:
            html = f.read()
        with open(index, "w") as f:
            f.write(html.replace("</head>", BEACON + "\n</head>"))
        self.loaded = threading.Event()
        self.process = subprocess.Popen([os.path.join(bin_dir, "devserver"), "--port", "0", "--dir",
                                         os.path.join(work, "releases"), "--dashboard", page],
                                        stdout=subprocess.PIPE, text=True)
        self.load_time = None
        self.base = None
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready.wait(30)

    def _read(self):
        for line in self.process.stdout:
            if line.startswith("devserver: serving"):
                self.base = line.split(" at ")[1].split(",")[0]
                self.ready.set()
            if "/dashboard/loaded.png" in line:
                self.load_time = time.monotonic()
                self.loaded.set()

    def stop(self):
        self.process.terminate()
        self.process.wait()


def start_and_idle(command, server, label):
    home = Home()
    home.dashboard_url = f"{server.base}/dashboard"
    home.release_base_url = server.base
    server.loaded.clear()
    started = time.monotonic()
    process = subprocess.Popen(command, env=home.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not server.loaded.wait(60):
            raise RuntimeError(f"{label}: the page never loaded")
        load = server.load_time - started
        time.sleep(10)
        pids = process_tree(process.pid)
        rss, pss = memory_kib(pids)
        return load, rss, pss, names(pids)
    finally:
        for pid in reversed(process_tree(process.pid)):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        process.wait()
        home.close()


def bench_start_and_memory(bin_dir, work, runs):
    server = BeaconServer(bin_dir, work)
    url = f"{server.base}/dashboard"
    contenders = {
        "druvanta": [os.path.join(bin_dir, WINDOW)],
        "surf": ["surf", url],
    }
    try:
        results = {name: [] for name in contenders}
        for _ in range(runs):
            for name, command in contenders.items():  # interleaved, so drift hits both alike
                results[name].append(start_and_idle(command, server, name))
    finally:
        server.stop()
    print("== 1. start to the page's load event; memory of the process tree after 10 s idle"
          f" (best and median of {runs})")
    for name, samples in results.items():
        loads = [s[0] for s in samples]
        rss = [s[1] for s in samples]
        pss = [s[2] for s in samples]
        print(f"{name:9s} load best {min(loads):.3f}s median {statistics.median(loads):.3f}s   "
              f"RSS median {statistics.median(rss) / 1024:.1f} MiB   PSS median {statistics.median(pss) / 1024:.1f} MiB"
              f"   processes (RSS MiB, first run) {' '.join(samples[0][3])}")


def big_engine(data):
    """A 1 GiB engine archive (stored, so the install is I/O, not inflate) and its digest."""
    path = os.path.join(data, "engine-1g-stored.zip")
    if not os.path.exists(path):
        target = "engine-cuda-linux-x64"
        with zipfile.ZipFile(path + ".tmp", "w", zipfile.ZIP_STORED) as archive:
            worker = zipfile.ZipInfo(f"{target}/{target}")
            worker.external_attr = 0o100755 << 16
            archive.writestr(worker, b"#!/bin/sh\necho worker\n")
            with archive.open(f"{target}/weights.bin", "w", force_zip64=True) as out:
                for _ in range(1024):
                    out.write(os.urandom(1 << 20))
        os.rename(path + ".tmp", path)
    digest = subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]
    return path, digest


def publish_big_engine(releases_server, archive, digest):
    releases = str(releases_server.dir)
    served = os.path.join(releases, "artifacts", "engines", "cuda", "9.0.0")
    os.makedirs(served)
    os.link(archive, os.path.join(served, "engine-1g.zip"))
    manifest_dir = os.path.join(releases, "releases", "engines", "cuda", "9.0.0")
    os.makedirs(manifest_dir)
    with open(os.path.join(manifest_dir, "manifest.json"), "w") as out:
        out.write('{"engine":"cuda","latest":"9.0.0","minimumSupported":"1.0.0","releaseDate":"2026-12-01",'
                  '"artifacts":[{"target":"engine-cuda-linux-x64","url":"%s/artifacts/engines/cuda/9.0.0/engine-1g.zip",'
                  '"sha256":"%s","runtimeCompat":"^0.3"}]}\n' % (releases_server.base, digest))
    releases_server.publish("cuda", "9.0.0")


ROUND_TRIPS = """
const every = arguments[0];  // ms from one call's start to the next; 0: back to back
const idle = arguments[1];  // ms of calls with no install running instead; 0: during the install
const done = arguments[arguments.length - 1];
(async () => {
  const count = () => Number(document.getElementById("events-received").dataset.count);
  await window.druvanta.invoke("install_runtime");
  const before = count();
  let finished = false;
  let answer;
  const install = idle ? new Promise((resolve) => setTimeout(resolve, idle)).then(() => { finished = true; answer = ["idle", idle]; })
    : window.druvanta.invoke("install_engine").then(
      (v) => { finished = true; answer = ["ok", v]; }, (e) => { finished = true; answer = ["error", String(e)]; });
  const times = [];
  const started = performance.now();
  while (!finished) {
    const t = performance.now();
    await window.druvanta.invoke("runtime_state");
    times.push(performance.now() - t);
    const rest = t + every - performance.now();
    if (rest > 0) await new Promise((resolve) => setTimeout(resolve, rest));
  }
  await install;
  const seconds = (performance.now() - started) / 1000;
  await new Promise((resolve) => setTimeout(resolve, 1000));
  done({answer, times, seconds, events: count() - before});
})();
"""


def round_trips_once(bin_dir, archive, digest, every, idle):
    """One 1 GiB engine install (or idle ms without one) with a runtime_state call every `every` ms
    (0: back to back): its figures."""
    with Session(os.path.join(bin_dir, WINDOW), os.path.join(bin_dir, "devserver")) as run:
        window = run.open_window()
        Dashboard(window).wait_ready()
        publish_big_engine(run.releases, archive, digest)
        window.driver.set_script_timeout(900)
        result = window.driver.execute_async_script(ROUND_TRIPS, every, idle)
    times = sorted(result["times"])
    p = lambda q: times[min(len(times) - 1, int(q * len(times)))]  # noqa: E731
    return {"answer": result["answer"], "seconds": result["seconds"], "count": len(times), "p50": p(0.50),
            "p99": p(0.99), "max": times[-1], "events": result["events"]}


def bench_round_trips(builds, data, runs, every, idle):
    """builds: label -> bin directory. Runs interleave the builds, so drift hits all alike.

    Back-to-back calls measure the bridge under the most load a page can make, but they are also
    work of their own: the more responsive the window, the more calls it answers and the more
    processor time it takes from the install. A call every few frames is what a page that
    polls, or a user who clicks, asks of it."""
    archive, digest = big_engine(data)
    results = {label: [] for label in builds}
    for _ in range(runs):
        for label, bin_dir in builds.items():
            results[label].append(round_trips_once(bin_dir, archive, digest, every, idle))
    pace = f"one call every {every} ms" if every else "calls back to back"
    during = f"for {idle / 1000:g} s with no install running" if idle else "during a 1 GiB engine install"
    print(f"== 2. runtime_state round trips through the page bridge {during}, {pace} (median of {runs} runs each)")
    for label, samples in results.items():
        median = lambda key: statistics.median(s[key] for s in samples)  # noqa: E731
        for s in samples:
            print(f"  {label}: install answered {s['answer']} in {s['seconds']:.1f}s; {s['count']} round trips: "
                  f"p50 {s['p50']:.2f} ms  p99 {s['p99']:.2f} ms  max {s['max']:.2f} ms; events {s['events']}")
        print(f"{label}: install {median('seconds'):.1f}s  p50 {median('p50'):.2f} ms  p99 {median('p99'):.2f} ms"
              f"  max {median('max'):.2f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--round-trips-only", action="store_true", help="skip the start and memory figures")
    parser.add_argument("--against", help="another build's bin directory, measured side by side in part 2")
    parser.add_argument("--every", type=int, default=0, metavar="MS",
                        help="part 2: start a call every MS milliseconds instead of back to back")
    parser.add_argument("--idle", type=float, default=0, metavar="S",
                        help="part 2: the calls for S seconds with no install running (what the machine's load alone costs)")
    options = parser.parse_args()
    os.makedirs(options.data, exist_ok=True)
    if not options.round_trips_only:
        work = tempfile.mkdtemp(prefix="druvanta-window-bench-")
        try:
            bench_start_and_memory(options.bin, work, options.runs)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    builds = {"this build": options.bin}
    if options.against:
        builds["other build"] = options.against
    bench_round_trips(builds, options.data, options.runs, options.every, int(options.idle * 1000))


if __name__ == "__main__":
    main()
