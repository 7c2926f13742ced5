// Shows every answer where the person looks: the latest in the bar under the title bar, all of
// them (newest first) in the answers list. Each reads as a sentence; a failure text follows its
// heading exactly as it arrived, and the command's name stays beside it for developers.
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

// The parts of one answer: a mark for the eye, the sentence, the failure text, the command.
function answerParts(command, ok, sentence, failureText) {
  return [
    element("span", { className: "answer-mark", "aria-hidden": "true" }, ok ? "✓" : "✕"),
    element("strong", { className: "answer-sentence" }, sentence),
    ok ? null : ": ",
    ok ? null : element("span", { className: "answer-text" }, failureText),
    " ",
    element("code", { className: "command-name" }, command),
  ].filter((part) => part !== null);
}

function show(command, ok, sentence, failureText, detail) {
  const last = document.getElementById("last-answer");
  last.className = `last-answer ${ok ? "ok" : "error"}`;
  last.setAttribute("role", ok ? "status" : "alert");
  last.dataset.command = command;
  last.replaceChildren(...answerParts(command, ok, sentence, failureText));

  const log = document.getElementById("answer-log");
  log.querySelector(".empty")?.remove();
  log.prepend(element("li", { className: ok ? "ok" : "error", "data-command": command, "data-answer": detail },
    element("time", {}, new Date().toLocaleTimeString()), " ", ...answerParts(command, ok, sentence, failureText)));
  while (log.children.length > kKeptAnswers) log.lastElementChild.remove();
}

export function showSuccess(command, value) {
  show(command, true, texts.doneSentence(command, value), null, JSON.stringify(value ?? null));
}

export function showFailure(command, failureText) {
  show(command, false, texts.failedHeading(command), failureText, failureText);
}

export function showAnswersEmpty() {
  const last = document.getElementById("last-answer");
  last.className = "last-answer";
  last.textContent = texts.lastAnswerIdle;
  document.getElementById("answer-log").replaceChildren(element("li", { className: "empty muted" }, texts.answersEmpty));
}
