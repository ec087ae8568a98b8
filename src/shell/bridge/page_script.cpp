/*
 * Builds the text that crosses into a page: the start script, reply envelopes and event
 * deliveries. In the page, `invoke` posts a command as JSON, and `settle` reads the envelope out
 * of the rejection's message, returning its value or throwing its error. `listen` stores the
 * callback under a local number and sends that number along; a delivery script later calls
 * `deliver` with it. The envelope keys and the argument order of `deliver` must therefore match on
 * both sides.
 */
#include <nlohmann/json.hpp>

#include <string>

#include "shell/bridge/page_script.h"

namespace qb::shell::bridge {
namespace {

// The element attribute that marks a drag region of a frameless window:
// "true" drags, "false" keeps an element inside a region clickable.
constexpr std::string_view kScript = R"js((() => {
  if (window.__QUILLBEACON__) return;
  const label = @LABEL@;
  const channel = window.webkit.messageHandlers[@HANDLER@];
  const handlers = new Map();
  let nextHandler = 1;

  // The shell answers every call with the reply's text as the message of
  // a rejection, so that it holds nothing of the page's JavaScript while a
  // command runs. A rejection that carries no reply is WebKit's own; so is
  // a fulfilment, WebKit's answer for a reply dropped unanswered: no reply
  // came, which is no success.
  const settle = (rejection) => {
    let reply;
    try {
      reply = JSON.parse(rejection.message);
    } catch {
      throw rejection;
    }
    if (reply?.ok === true) return reply.value;
    if (reply?.ok === false) throw reply.error;
    throw rejection;
  };
  const invoke = (cmd, args = {}) =>
    channel.postMessage(JSON.stringify({ cmd, args })).then(() => {
      throw `No reply came to ${cmd}`;
    }, settle);

  const listen = async (event, handler, options = {}) => {
    const id = nextHandler++;
    handlers.set(id, handler);
    try {
      await invoke("plugin:event|listen", { event, target: options.target ?? null, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      handlers.delete(id);
      return invoke("plugin:event|unlisten", { event, eventId: id });
    };
  };

  const deliver = (id, event) => {
    const handler = handlers.get(id);
    if (handler) handler(event);
  };

  document.addEventListener("mousedown", (event) => {
    const mark = event.target instanceof Element ? event.target.getAttribute("data-drag-region") : null;
    if (event.button !== 0 || mark === null || mark === "false") return;
    event.preventDefault();
    const cmd = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    invoke(cmd).catch(() => {});
  });

  Object.defineProperty(window, "__QUILLBEACON__", {
    value: Object.freeze({ label, invoke, listen, deliver }),
    writable: false,
    configurable: false,
  });
})();
)js";

// Replaces the first occurrence only. The marker must be present: otherwise `find` gives `npos`
// and `std::string::replace` throws `std::out_of_range`.
void replace(std::string& text, std::string_view marker, const std::string& value) {
  text.replace(text.find(marker), marker.size(), value);
}

}  // namespace

std::string page_bridge_script(std::string_view window_label, std::string_view message_handler) {
  std::string script(kScript);
  // `dump` adds the quotes and escapes, so a label such as main lands in the script as the literal
  // "main"; the markers stand unquoted for that reason.
  replace(script, "@LABEL@", nlohmann::json(std::string(window_label)).dump());
  replace(script, "@HANDLER@", nlohmann::json(std::string(message_handler)).dump());
  return script;
}

std::string reply_envelope(bool ok, const nlohmann::ordered_json& value) {
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  envelope["ok"] = ok;
  // `settle` tests `ok` strictly and then reads just the matching key. A failure with the text "x"
  // becomes {"ok":false,"error":"x"}, and the page's promise rejects with "x".
  envelope[ok ? "value" : "error"] = value;
  // The output is compact, and invalid UTF-8 becomes the replacement character; the default
  // handler would throw and leave the call without its reply.
  return envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string event_delivery_script(int64_t handler, std::string_view event, int64_t listener_id,
                                  const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json message = nlohmann::ordered_json::object();
  message["event"] = event;
  message["id"] = listener_id;
  message["payload"] = payload;
  // The leading test makes the script do nothing in a page that lacks the global. Handler 3, event
  // "e", listener 7 and a null payload give the call deliver(3,
  // {"event":"e","id":7,"payload":null}).
  return "window.__QUILLBEACON__ && window.__QUILLBEACON__.deliver(" + std::to_string(handler) + ", " +
         message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + ");";
}

}  // namespace qb::shell::bridge
