// The page bridge, injected at document start into every frame of the window.
// window.druvanta.invoke(name, args) -> Promise of the answer (rejected with the failure text);
// window.druvanta.listen(event, handler) -> a function that stops listening.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "druvanta")) return;
  // A document the server answered with an error status gets no bridge, where the engine tells
  // the status this early (Chromium); the window refuses its calls in any case.
  const [navigation] = performance.getEntriesByType("navigation");
  if (navigation && navigation.responseStatus >= 400) return;
  // Taken before any script of the page runs, so a page cannot reroute the bridge's requests.
  const send_request = window.fetch.bind(window);
  const encode = encodeURIComponent;
  const stringify = JSON.stringify;
  const listeners = new Map();
  let registrations = Promise.resolve();

  function send(name, args) {
    let query;
    try {
      query = encode(stringify(args === undefined || args === null ? {} : args));
    } catch (error) {
      return Promise.reject(String(error));
    }
    const address = "druvanta-ipc://call/" + encode(String(name)) + "?args=" + query;
    return send_request(address, { method: "GET", cache: "no-store", credentials: "omit" })
      .then((response) => response.json(), () => { throw "The page bridge is not available"; })
      .then((body) => {
        if (body && body.ok === true) return body.value;
        throw body ? body.value : "The page bridge is not available";
      });
  }

  // A call waits for the listeners registered before it, so events it causes are not missed.
  function invoke(name, args) {
    return registrations.then(() => send(name, args));
  }

  function listen(event, handler) {
    event = String(event);
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      listeners.set(event, handlers);
      const registered = send("event.listen", { event }).catch(() => undefined);
      registrations = registrations.then(() => registered);
    }
    const entry = { handler };
    handlers.add(entry);
    return function unlisten() {
      if (!handlers.delete(entry) || handlers.size !== 0 || listeners.get(event) !== handlers) return;
      listeners.delete(event);
      send("event.unlisten", { event }).catch(() => undefined);
    };
  }

  function deliver(batch) {
    for (const [event, payload] of batch) {
      const handlers = listeners.get(event);
      if (!handlers) continue;
      for (const entry of Array.from(handlers)) {
        try {
          entry.handler(payload);
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    }
  }

  Object.defineProperty(window, "__druvantaDeliver", { value: deliver });
  Object.defineProperty(window, "druvanta", { value: Object.freeze({ invoke, listen }), enumerable: true });
})();
