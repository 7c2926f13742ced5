// Every text the dashboard shows, in one place. Texts that come from the application (answers,
// failure texts, progress messages) are shown as they arrive and never rewritten here: the
// sentences below only frame them. Command names stay visible as secondary text for developers.

// What each command does, as a person reads it: its button, the sentence for its success value
// (v is the value as it arrived, a version text where there is one) and the heading of its failure.
const commands = {
  install_runtime: { label: "Install", done: (v) => `Runtime ${v} installed`, failed: "Could not install the runtime" },
  update_runtime: { label: "Update", done: (v) => `Runtime updated to ${v}`, failed: "Could not update the runtime" },
  rollback_runtime: {
    label: "Roll back", done: (v) => `Runtime rolled back to ${v}`, failed: "Could not roll the runtime back" },
  remove_runtime: { label: "Remove", done: () => "Runtime removed", failed: "Could not remove the runtime" },
  install_engine: { label: "Install", done: (v) => `Engine ${v} installed`, failed: "Could not install the engine" },
  update_engine: { label: "Update", done: (v) => `Engine updated to ${v}`, failed: "Could not update the engine" },
  rollback_engine: {
    label: "Roll back", done: (v) => `Engine rolled back to ${v}`, failed: "Could not roll the engine back" },
  remove_engine: { label: "Remove", done: () => "Engine removed", failed: "Could not remove the engine" },
  runtime_state: {
    label: "Read installation state", done: () => "Installation state read",
    failed: "Could not read the installation state" },
  runtime_installed: {
    label: "Is the runtime installed?",
    done: (v) => (v === true ? "The runtime is installed" : "The runtime is not installed"),
    failed: "Could not check the runtime" },
  start_runtime: { label: "Start", done: () => "Runtime started", failed: "Could not start the runtime" },
  stop_runtime: { label: "Stop", done: () => "Runtime stopped", failed: "Could not stop the runtime" },
  "deep_link.get_current": { failed: "Could not read the link the app was opened with" },
  "window.minimize": { failed: "Could not minimize the window" },
  "window.toggle_maximize": { failed: "Could not maximize or restore the window" },
  "window.close": { failed: "Could not close the window" },
  "window.start_dragging": { failed: "Could not move the window" },
};

export const texts = {
  appName: "Druvanta",
  noBridge:
    "This page runs outside the Druvanta window: the page bridge (window.druvanta) is missing, " +
    "so no command can run. Open it with build/dev/bin/druvanta or scripts/demo.",
  noBridgeFailure: "the page bridge (window.druvanta) is missing",

  titleMinimize: "Minimize",
  titleMaximize: "Maximize",
  titleRestore: "Restore",
  titleClose: "Close",

  stateHeading: "Installed",
  refresh: "Refresh",
  runtimeHeading: "Runtime",
  active: "Active",
  previous: "Previous",
  executable: "Executable",
  present: "present",
  missing: "missing",
  none: "none",
  versionsOnDisk: "Versions on disk",
  enginesHeading: "Engines",
  engineColumn: "Engine",
  stateUnknown: "Not read yet.",

  processHeading: "Runtime process",
  processNotStarted: "Not started yet",
  processRunning: "Running",
  processStopped: "Stopped",
  processStartFailed: "Not running (start failed)",
  runtimeInstalledLabel: "Runtime installed",
  yes: "yes",
  no: "no",

  deepLinkHeading: "Opened with link",

  commandsHeading: "Install and manage",
  groupRuntime: "Runtime",
  groupEngine: "GPU engine (CUDA)",
  groupQueries: "Checks",
  commandLabel: (command) => commands[command]?.label ?? command,

  // The confirmation before a removal, shown in the page.
  confirmRemove: {
    remove_runtime: {
      title: "Remove the runtime?",
      body: (versions) => `This deletes every runtime version on this computer${versions}. ` +
        "You can install the runtime again later.",
      confirm: "Remove the runtime",
    },
    remove_engine: {
      title: "Remove the GPU engine?",
      body: (versions) => `This deletes every CUDA engine version on this computer${versions}. ` +
        "You can install the engine again later.",
      confirm: "Remove the engine",
    },
  },
  versionList: (versions) => (versions.length ? ` (${versions.join(", ")})` : ""),
  cancel: "Cancel",

  operationsHeading: "Installs and updates",
  operationsEmpty: "No install or update has run yet.",
  operationTitles: {
    install_runtime: "Runtime install",
    update_runtime: "Runtime update",
    install_engine: "Engine install",
    update_engine: "Engine update",
  },
  operationTitle: (op) => texts.operationTitles[op] ?? op,
  progressLabel: (op) => `${texts.operationTitle(op)} progress`,
  eventsReceived: (n) => `${n} event${n === 1 ? "" : "s"}`,
  percent: (pct) => `${pct.toFixed(1)} %`,
  phaseLabels: {
    download: "Download",
    verify: "Verify",
    extract: "Unpack",
    activate: "Activate",
    done: "Done",
    failed: "Failed",
  },
  waitingForEvents: "Waiting for the release server…",
  answeredWith: (value) => `Finished: ${value}`,

  answersHeading: "Answers",
  answersEmpty: "Answers and failures appear here.",
  lastAnswerIdle: "Ready. The outcome of every action shows here.",
  doneSentence: (command, value) => (commands[command]?.done ?? ((v) => `${command}: ${v}`))(value),
  failedHeading: (command) => commands[command]?.failed ?? `${command} failed`,
  valueNull: "done",
  valueObject: "state report read",
};
