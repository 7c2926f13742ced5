// One progress entry per install or update operation, fed by "installer://progress" events
// (payload {op, component, phase, pct, message}) and closed by the command's answer. Entries are
// keyed by op, so operations running at once are shown apart. Events only change the model;
// drawing happens once per frame, so a download's stream of events never floods the page.
import { element } from "./dom.js";
import { texts } from "./texts.js";

const kSteps = ["download", "verify", "extract", "activate", "done"];
const entries = new Map();
let eventsReceived = 0;
let drawScheduled = false;

function list() {
  return document.getElementById("operations");
}

function newEntry(op) {
  const steps = element("ol", { className: "op-steps" },
    ...kSteps.map((step) => element("li", { "data-step": step }, texts.phaseLabels[step])));
  const fill = element("div", { className: "fill" });
  const node = element("li", { id: `op-${op}`, className: "operation" },
    element("div", { className: "op-head" },
      element("strong", { className: "op-name" }, texts.operationTitle(op)),
      element("code", { className: "command-name" }, op),
      element("span", { className: "op-component muted" }),
      element("span", { className: "op-events muted" })),
    steps,
    element("div", { className: "bar", role: "progressbar", "aria-label": texts.progressLabel(op),
      "aria-valuemin": "0", "aria-valuemax": "100" }, fill),
    element("div", { className: "op-step" }));
  return { op, node, running: 0, events: 0, component: "", phase: null, pct: null, message: "", outcome: null };
}

// A new call of an op whose earlier run has ended starts a fresh entry at the top.
export function operationStarted(op) {
  let entry = entries.get(op);
  if (!entry || entry.running === 0) {
    entry?.node.remove();
    entry = newEntry(op);
    entries.set(op, entry);
    entry.message = texts.waitingForEvents;
  }
  // Marked at once, so whoever reads the page never sees a new call as ended before it is drawn.
  entry.node.dataset.state = "running";
  entry.running += 1;
  list().prepend(entry.node);
  scheduleDraw();
}

// The call's answer: ok with its value's text, or its failure text. A failure that came before
// any event (for example an unreachable release server) is shown here as the operation's error.
export function operationAnswered(op, ok, text) {
  const entry = entries.get(op);
  if (!entry) return;
  entry.running = Math.max(0, entry.running - 1);
  entry.outcome = { ok, text };
  scheduleDraw();
}

export function progressEvent(payload) {
  eventsReceived += 1;
  document.getElementById("events-received").dataset.count = String(eventsReceived);
  let entry = entries.get(payload.op);
  if (!entry) {
    // Events of an operation this page did not start (another window, or a call from before a reload).
    entry = newEntry(payload.op);
    entries.set(payload.op, entry);
    list().prepend(entry.node);
  }
  entry.events += 1;
  entry.component = payload.component;
  entry.phase = payload.phase;
  entry.pct = typeof payload.pct === "number" ? payload.pct : entry.phase === "download" ? null : entry.pct;
  entry.message = payload.message;
  if (entry.phase === "download" || entry.phase === "verify") entry.outcome = null;
  scheduleDraw();
}

function scheduleDraw() {
  if (drawScheduled) return;
  drawScheduled = true;
  requestAnimationFrame(draw);
}

function stateOf(entry) {
  if (entry.phase === "failed" || (entry.outcome && !entry.outcome.ok)) return "failed";
  if (entry.running > 0) return "running";
  return entry.outcome ? "done" : "running";
}

function drawEntry(entry) {
  const state = stateOf(entry);
  const node = entry.node;
  node.dataset.state = state;
  node.dataset.phase = entry.phase ?? "";
  node.querySelector(".op-component").textContent = entry.component;
  node.querySelector(".op-events").textContent = texts.eventsReceived(entry.events);
  const reached = kSteps.indexOf(entry.phase);
  node.querySelectorAll(".op-steps li").forEach((item, index) => {
    item.className = index < reached ? "reached" : index === reached ? "current" : "";
  });
  const downloading = entry.phase === "download";
  const percent = downloading ? entry.pct : reached > 0 ? 100 : null;
  const bar = node.querySelector(".bar");
  bar.classList.toggle("indeterminate", state === "running" && percent === null);
  if (percent === null) bar.removeAttribute("aria-valuenow");
  else bar.setAttribute("aria-valuenow", percent.toFixed(1));
  node.querySelector(".fill").style.width = `${percent ?? (state === "failed" ? 100 : 0)}%`;
  const step = node.querySelector(".op-step");
  let line = entry.message;
  if (downloading && entry.pct !== null) line = `${entry.message} ${texts.percent(entry.pct)}`;
  if (entry.outcome && !entry.outcome.ok) line = entry.outcome.text;
  else if (entry.outcome && entry.running === 0 && entry.phase !== "done") line = texts.answeredWith(entry.outcome.text);
  step.textContent = line;
  step.classList.toggle("error", state === "failed");
}

function draw() {
  drawScheduled = false;
  document.getElementById("events-received").textContent = texts.eventsReceived(eventsReceived);
  for (const entry of entries.values()) drawEntry(entry);
  const empty = list().querySelector(".empty");
  if (entries.size > 0) empty?.remove();
  else if (!empty) list().append(element("li", { className: "empty muted" }, texts.operationsEmpty));
}

export function showOperationsEmpty() {
  draw();
}
