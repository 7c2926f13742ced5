// The frameless window's own title bar: a drag region and the minimize, maximize/restore and
// close buttons. Failures of these calls go to report(command, failureText).
import { invoke } from "./bridge.js";
import { texts } from "./texts.js";

export function setUpTitleBar(report) {
  const bar = document.getElementById("titlebar");
  const maximize = document.getElementById("btn-maximize");
  const call = (command) => invoke(command).catch((text) => report(command, text));

  const name = (button, text) => {
    button.title = text;
    button.setAttribute("aria-label", text);
  };
  name(document.getElementById("btn-minimize"), texts.titleMinimize);
  name(document.getElementById("btn-close"), texts.titleClose);

  const showMaximized = (maximized) => {
    maximize.dataset.maximized = String(Boolean(maximized));
    name(maximize, maximized ? texts.titleRestore : texts.titleMaximize);
  };
  // The window manager changes the state after the size, so read it again a moment later.
  const readMaximized = () => {
    invoke("window.is_maximized").then(showMaximized, () => {});
    setTimeout(() => invoke("window.is_maximized").then(showMaximized, () => {}), 150);
  };
  showMaximized(false);
  readMaximized();
  window.addEventListener("resize", readMaximized);

  document.getElementById("btn-minimize").addEventListener("click", () => call("window.minimize"));
  document.getElementById("btn-close").addEventListener("click", () => call("window.close"));
  maximize.addEventListener("click", () => call("window.toggle_maximize").then(readMaximized));

  // The drag must start from the press itself, so the window manager takes over that press.
  bar.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.target.closest("button")) return;
    event.preventDefault();
    if (event.detail === 2) call("window.toggle_maximize").then(readMaximized);
    else call("window.start_dragging");
  });
}
