// The development dashboard: wires the views to the page bridge once the page has loaded.
import { bridgeAvailable, invoke, listen } from "./bridge.js";
import { showAnswersEmpty, showFailure } from "./answers_view.js";
import { refreshState, wireCommandButtons } from "./commands.js";
import { element, setText } from "./dom.js";
import { progressEvent, showOperationsEmpty } from "./operations_view.js";
import { refreshRuntimeInstalled, showProcessUnknown } from "./runtime_process.js";
import { showStateUnknown } from "./state_view.js";
import { texts } from "./texts.js";
import { followTheme } from "./theme.js";
import { setUpTitleBar } from "./title_bar.js";

function fillLabels() {
  const labels = {
    "app-name": texts.appName,
    "state-heading": texts.stateHeading,
    "refresh-state": texts.refresh,
    "process-heading": texts.processHeading,
    "runtime-installed-label": texts.runtimeInstalledLabel,
    "deep-link-heading": texts.deepLinkHeading,
    "commands-heading": texts.commandsHeading,
    "group-runtime": texts.groupRuntime,
    "group-engine": texts.groupEngine,
    "group-queries": texts.groupQueries,
    "operations-heading": texts.operationsHeading,
    "answers-heading": texts.answersHeading,
  };
  for (const [id, text] of Object.entries(labels)) setText(id, text);
  // The command's name under its label is for developers; the group names the component.
  for (const button of document.querySelectorAll("button[data-command]")) {
    button.replaceChildren(element("span", { className: "label" }, texts.commandLabel(button.dataset.command)),
      element("code", { className: "command-name", "aria-hidden": "true" }, button.dataset.command));
  }
}

function showMissingBridge() {
  const notice = document.getElementById("no-bridge-notice");
  notice.textContent = texts.noBridge;
  notice.hidden = false;
  document.getElementById("last-answer").hidden = true;
  for (const button of document.querySelectorAll("button")) button.disabled = true;
  document.body.dataset.bridge = "missing";
}

function showIdentity() {
  invoke("app.name").then((name) => setText("app-name", name), () => {});
  invoke("app.version").then((version) => setText("app-version", version), () => {});
}

function showDeepLink() {
  const node = document.getElementById("deep-link");
  invoke("deep_link.get_current").then(
    (link) => {
      node.dataset.link = link ?? "";
      node.textContent = link ?? texts.none;
    },
    (text) => showFailure("deep_link.get_current", text));
}

function start() {
  fillLabels();
  followTheme();
  showStateUnknown();
  showProcessUnknown();
  showOperationsEmpty();
  showAnswersEmpty();
  if (!bridgeAvailable) {
    showMissingBridge();
    return;
  }
  document.body.dataset.bridge = "present";
  listen("installer://progress", progressEvent);
  setUpTitleBar(showFailure);
  wireCommandButtons();
  document.getElementById("refresh-state").addEventListener("click", refreshState);
  showIdentity();
  showDeepLink();
  refreshState();
  refreshRuntimeInstalled();
  document.body.dataset.ready = "true";
}

// Module scripts run after the document is parsed, so the elements exist here.
start();
