// Runs the twelve commands from their buttons, shows each answer, and reads the state report
// again after every action so the page never shows a stale install tree.
import { invoke } from "./bridge.js";
import { showFailure, showSuccess, valueText } from "./answers_view.js";
import { confirmRemoval } from "./confirm_removal.js";
import { operationAnswered, operationStarted } from "./operations_view.js";
import { processAnswered, refreshRuntimeInstalled, showRuntimeInstalled } from "./runtime_process.js";
import { showState } from "./state_view.js";

// The commands that run as background operations and report progress events.
const kOperations = new Set(["install_runtime", "update_runtime", "install_engine", "update_engine"]);
// The commands that delete what is installed: they run only after the person confirmed.
const kRemovals = new Set(["remove_runtime", "remove_engine"]);

export function refreshState() {
  return invoke("runtime_state").then(showState, (text) => showFailure("runtime_state", text));
}

export function runCommand(command) {
  const operation = kOperations.has(command);
  if (operation) operationStarted(command);
  return invoke(command)
    .then(
      (value) => {
        showSuccess(command, value);
        if (operation) operationAnswered(command, true, valueText(value));
        if (command === "runtime_state") showState(value);
        if (command === "runtime_installed") showRuntimeInstalled(value);
        processAnswered(command, true);
      },
      (text) => {
        showFailure(command, text);
        if (operation) operationAnswered(command, false, text);
        processAnswered(command, false);
      })
    .then(() => Promise.all([
      command === "runtime_state" ? null : refreshState(),
      command === "runtime_installed" ? null : refreshRuntimeInstalled(),
    ]));
}

export function wireCommandButtons() {
  for (const button of document.querySelectorAll("button[data-command]")) {
    const command = button.dataset.command;
    button.addEventListener("click", () => {
      if (!kRemovals.has(command)) return runCommand(command);
      return confirmRemoval(command).then((confirmed) => (confirmed ? runCommand(command) : null));
    });
  }
}
