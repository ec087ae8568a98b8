// Shows that the bridge is there; the end-to-end test drives the rest.
const bridge = window.__QUILLBEACON__;
document.getElementById("status").textContent = bridge
  ? `bridge ready in window "${bridge.label}"`
  : "no bridge";
