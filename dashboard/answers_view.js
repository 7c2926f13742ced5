// Shows every answer where the person looks: the latest in the bar under the title bar, all of
// them (newest first) in the answers list. Failures are marked and worded as errors.
import { element } from "./dom.js";
import { texts } from "./texts.js";

const kKeptAnswers = 100;

// The success value as a person reads it; texts arrive as they are, without JSON quotes.
export function valueText(value) {
  if (value === null || value === undefined) return texts.valueNull;
  if (typeof value === "string") return value;
  if (typeof value === "object") return texts.valueObject;
  return String(value);
}

function show(command, ok, line, detail) {
  const last = document.getElementById("last-answer");
  last.className = `last-answer ${ok ? "ok" : "error"}`;
  last.setAttribute("role", ok ? "status" : "alert");
  last.dataset.command = command;
  last.replaceChildren(element("strong", {}, ok ? texts.okLabel : texts.errorLabel), " ", line);

  const log = document.getElementById("answer-log");
  log.querySelector(".empty")?.remove();
  log.prepend(element("li", { className: ok ? "ok" : "error", "data-command": command, "data-answer": detail },
    element("time", {}, new Date().toLocaleTimeString()), " ",
    element("strong", {}, ok ? texts.okLabel : texts.errorLabel), " ", line));
  while (log.children.length > kKeptAnswers) log.lastElementChild.remove();
}

export function showSuccess(command, value) {
  const text = valueText(value);
  show(command, true, texts.succeededWith(command, text), JSON.stringify(value ?? null));
}

export function showFailure(command, failureText) {
  show(command, false, texts.failedWith(command, failureText), failureText);
}

export function showAnswersEmpty() {
  const last = document.getElementById("last-answer");
  last.className = "last-answer";
  last.textContent = texts.lastAnswerIdle;
  document.getElementById("answer-log").replaceChildren(element("li", { className: "empty muted" }, texts.answersEmpty));
}
