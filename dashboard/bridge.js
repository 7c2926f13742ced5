// The page's only way to the application: window.druvanta, injected by the window before any
// script of the page runs. Without it (a plain browser) every call fails with one clear text.
import { texts } from "./texts.js";

const native = typeof window.druvanta === "object" && window.druvanta !== null ? window.druvanta : null;

export const bridgeAvailable = native !== null;

// Resolves with the command's success value (parsed JSON); rejects with its failure text, always
// a string, so callers can show it as it is.
export function invoke(name, args = {}) {
  if (!native) return Promise.reject(texts.noBridgeFailure);
  return new Promise((resolve) => resolve(native.invoke(name, args))).catch((reason) => {
    throw typeof reason === "string" ? reason : String(reason && reason.message ? reason.message : reason);
  });
}

// Calls handler(payload) for every event of that name; returns the function that stops it.
export function listen(eventName, handler) {
  if (!native) return () => {};
  return native.listen(eventName, handler);
}
