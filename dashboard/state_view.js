// Renders the state report of runtime_state as people read it: the runtime's active and
// previous versions, whether its executable is there, the versions on disk, and each engine.
// The report's JSON is kept in data-report for whoever needs the exact values.
import { element } from "./dom.js";
import { texts } from "./texts.js";

const view = () => document.getElementById("state-view");
let last = null;

// The report shown now, or null before the first one arrived.
export function lastState() {
  return last;
}

function version(value, id) {
  return element("span", { id, className: value === null ? "version none" : "version" }, value ?? texts.none);
}

function runtimeBlock(state) {
  const binary = state.runtimeBinaryPresent;
  const versions = element("ul", { id: "state-runtime-versions", className: "chips" });
  for (const name of state.installedRuntimeVersions) {
    const role = name === state.runtimeVersion ? "active" : name === state.runtimePrevious ? "previous" : "";
    versions.append(element("li", { className: `chip ${role}`, "data-version": name }, name));
  }
  if (state.installedRuntimeVersions.length === 0) versions.append(element("li", { className: "none" }, texts.none));
  return element("div", { className: "state-block" },
    element("h3", {}, texts.runtimeHeading),
    element("dl", { className: "facts" },
      element("dt", {}, texts.active), element("dd", {}, version(state.runtimeVersion, "state-runtime-active")),
      element("dt", {}, texts.previous), element("dd", {}, version(state.runtimePrevious, "state-runtime-previous")),
      element("dt", {}, texts.executable),
      element("dd", {}, element("span", { id: "state-runtime-binary", className: binary ? "pill ok" : "pill off" },
        binary ? texts.present : texts.missing)),
      element("dt", {}, texts.versionsOnDisk), element("dd", {}, versions)));
}

function enginesBlock(state) {
  const rows = state.engines.map((engine) =>
    element("tr", { id: `state-engine-${engine.engine}` },
      element("th", { scope: "row" }, engine.engine),
      element("td", { className: "engine-active" }, version(engine.version)),
      element("td", { className: "engine-previous" }, version(engine.previous))));
  return element("div", { className: "state-block" },
    element("h3", {}, texts.enginesHeading),
    element("table", { id: "state-engines", className: "engines" },
      element("thead", {}, element("tr", {},
        element("th", {}, texts.engineColumn), element("th", {}, texts.active), element("th", {}, texts.previous))),
      element("tbody", {}, ...rows)));
}

export function showStateUnknown() {
  view().replaceChildren(element("p", { className: "muted" }, texts.stateUnknown));
}

export function showState(state) {
  last = state;
  const node = view();
  node.dataset.report = JSON.stringify(state);
  node.replaceChildren(runtimeBlock(state), enginesBlock(state));
}
