// Follows the desktop's light or dark theme: the system preference as the browser engine sees
// it at once, then the window's own answer, again whenever the preference changes.
import { bridgeAvailable, invoke } from "./bridge.js";

const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");

function apply(theme) {
  document.documentElement.dataset.theme = theme === "dark" ? "dark" : "light";
}

function askWindow() {
  if (!bridgeAvailable) return;
  // A failure leaves the engine's preference in place; the theme is not worth an error line.
  invoke("window.theme").then(apply, () => {});
}

export function followTheme() {
  apply(darkQuery.matches ? "dark" : "light");
  askWindow();
  darkQuery.addEventListener("change", (event) => {
    apply(event.matches ? "dark" : "light");
    askWindow();
  });
}
