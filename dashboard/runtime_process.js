// What this window knows of the runtime process: the application offers start and stop but no
// query, so the state shown is the outcome of the last start_runtime or stop_runtime here, kept
// across reloads of the page. Start is enabled only while the runtime is installed and not
// running, Stop only while it runs.
import { invoke } from "./bridge.js";
import { texts } from "./texts.js";

const kStorageKey = "druvanta.runtimeProcess";
let process = sessionStorage.getItem(kStorageKey) ?? "unknown";
let installed = null;

function statusText() {
  if (process === "running") return texts.processRunning;
  if (process === "stopped") return texts.processStopped;
  if (process === "failed") return texts.processStartFailed;
  return texts.processNotStarted;
}

function draw() {
  const status = document.getElementById("process-status");
  status.dataset.state = process === "failed" ? "stopped" : process;
  status.textContent = statusText();
  const start = document.getElementById("cmd-start_runtime");
  const stop = document.getElementById("cmd-stop_runtime");
  const hadFocus = document.activeElement;
  start.disabled = process === "running" || installed !== true;
  stop.disabled = process !== "running";
  // A keyboard user who just pressed Start lands on Stop (and back), not on the page's start.
  if (hadFocus === start && start.disabled && !stop.disabled) stop.focus();
  if (hadFocus === stop && stop.disabled && !start.disabled) start.focus();
}

function setProcess(state) {
  process = state;
  sessionStorage.setItem(kStorageKey, state);
  draw();
}

export function showProcessUnknown() {
  draw();
}

// Called with every answer of start_runtime and stop_runtime.
export function processAnswered(command, ok) {
  if (command === "start_runtime") setProcess(ok ? "running" : "failed");
  else if (command === "stop_runtime" && ok) setProcess("stopped");
  else draw();
}

export function showRuntimeInstalled(value) {
  installed = value === true;
  const node = document.getElementById("runtime-installed");
  node.dataset.installed = String(installed);
  node.textContent = installed ? texts.yes : texts.no;
  draw();
}

export function refreshRuntimeInstalled() {
  return invoke("runtime_installed").then(showRuntimeInstalled, () => {});
}
