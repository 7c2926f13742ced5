// What this window knows of the runtime process: the application offers start and stop but no
// query, so the state shown is the outcome of the last start_runtime or stop_runtime here, and
// runtime_installed is asked for after every action.
import { invoke } from "./bridge.js";
import { texts } from "./texts.js";

export function showProcessUnknown() {
  showProcess("unknown", texts.processNotStarted);
}

function showProcess(state, text) {
  const status = document.getElementById("process-status");
  status.dataset.state = state;
  status.textContent = text;
}

// Called with every answer of start_runtime and stop_runtime.
export function processAnswered(command, ok) {
  if (command === "start_runtime") {
    if (ok) showProcess("running", texts.processRunning);
    else showProcess("stopped", texts.processStartFailed);
  } else if (command === "stop_runtime" && ok) {
    showProcess("stopped", texts.processStopped);
  }
}

export function showRuntimeInstalled(installed) {
  const node = document.getElementById("runtime-installed");
  node.dataset.installed = String(installed);
  node.textContent = installed ? texts.yes : texts.no;
}

export function refreshRuntimeInstalled() {
  return invoke("runtime_installed").then(showRuntimeInstalled, () => {});
}
