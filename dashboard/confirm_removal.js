// A removal deletes every installed version of a component, so the page asks first, in a modal
// dialog of its own: Cancel holds the focus, Escape cancels, and the focus goes back to the
// button that asked.
import { setText } from "./dom.js";
import { texts } from "./texts.js";
import { lastState } from "./state_view.js";

function versionsOf(command) {
  const state = lastState();
  if (!state) return [];
  if (command === "remove_runtime") return state.installedRuntimeVersions;
  const cuda = state.engines.find((engine) => engine.engine === "cuda");
  return cuda ? [cuda.version, cuda.previous].filter((v) => v !== null) : [];
}

// Resolves true when the person confirmed the removal, false when they cancelled it.
export function confirmRemoval(command) {
  const dialog = document.getElementById("confirm-dialog");
  const wording = texts.confirmRemove[command];
  const opener = document.activeElement;
  setText("confirm-title", wording.title);
  setText("confirm-body", wording.body(texts.versionList(versionsOf(command))));
  setText("confirm-accept", wording.confirm);
  setText("confirm-cancel", texts.cancel);
  dialog.dataset.command = command;
  dialog.returnValue = "";
  dialog.showModal();
  document.getElementById("confirm-cancel").focus();
  return new Promise((resolve) => {
    dialog.addEventListener("close", () => {
      delete dialog.dataset.command;
      if (opener instanceof HTMLElement) opener.focus();
      resolve(dialog.returnValue === "confirm");
    }, { once: true });
  });
}
