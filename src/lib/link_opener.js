// The link opener: a click that asks for a new window on an http, https, mailto or tel link is
// taken from the window and its address handed to the desktop (which opens all but tel:).
(function () {
  "use strict";
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  function address_of(anchor) {
    const href = anchor.href;
    if (typeof href === "string") return href;
    if (href && typeof href.baseVal === "string" && href.baseVal !== "") {
      return new URL(href.baseVal, document.baseURI).href;  // an SVG link
    }
    return "";
  }
  // On window, in the bubbling phase: the page's own handlers run first and may take the click.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.target instanceof Element ? event.target.closest("a") : null;
    if (!anchor) return;
    let url;
    try {
      const address = address_of(anchor);
      if (!address) return;
      url = new URL(address);
    } catch (error) {
      return;
    }
    const target = anchor.target || (anchor.getAttribute && anchor.getAttribute("target")) || "";
    const wants_new_window = (typeof target === "string" ? target : target.baseVal) === "_blank" ||
                             event.ctrlKey || event.shiftKey;
    if (!wants_new_window || !schemes.includes(url.protocol)) return;
    event.preventDefault();
    if (window.druvanta) window.druvanta.invoke("opener.open_url", { url: url.href }).catch(() => undefined);
  });
})();
