// The page's side of the bridge, run in JavaScriptCore as WebKit runs it: a
// message handler whose `postMessage` promise settles as WebKit settles it.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <ostream>
#include <string>

#include "shell/bridge/page_script.h"

namespace qb::shell::bridge {
namespace {

struct Settling {
  const char* name;
  // How the handler's promise settles, as JavaScript given the message text.
  std::string answer;
  // What the page's `invoke` then gives its caller.
  std::string outcome;
};

void PrintTo(const Settling& settling, std::ostream* out) { *out << settling.name; }

class PageScriptTest : public testing::TestWithParam<Settling> {};

// The page's `invoke("get_app_mode")`, with the handler answering as `answer`
// says: "value <JSON>" when it resolves, "error <text>" when it rejects.
std::string outcome_of_invoke(const std::string& answer) {
  JSCContext* context = jsc_context_new();
  const std::string page = R"js(
    globalThis.window = globalThis;
    globalThis.document = { addEventListener() {} };
    globalThis.sent = [];
    globalThis.webkit = { messageHandlers: { quillbeacon: { postMessage(text) {
      sent.push(text);
      return ()js" + answer + R"js()(text);
    } } } };
  )js";
  g_object_unref(jsc_context_evaluate(context, page.c_str(), -1));
  const std::string script = page_bridge_script("main", "quillbeacon");
  g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
  // JavaScriptCore runs the promise jobs when an evaluation ends.
  g_object_unref(jsc_context_evaluate(context, R"js(
    globalThis.outcome = "unsettled";
    window.__QUILLBEACON__.invoke("get_app_mode").then(
      (value) => { outcome = "value " + JSON.stringify(value); },
      (error) => { outcome = "error " + String(error); });
  )js", -1));
  JSCValue* value = jsc_context_evaluate(context, "outcome + ' after ' + sent.join()", -1);
  char* text = jsc_value_to_string(value);
  std::string result = text;
  g_free(text);
  g_object_unref(value);
  g_object_unref(context);
  return result;
}

TEST_P(PageScriptTest, InvokeGivesTheCallerWhatTheReplySays) {
  const std::string sent = R"({"cmd":"get_app_mode","args":{}})";
  EXPECT_EQ(outcome_of_invoke(GetParam().answer), GetParam().outcome + " after " + sent);
}

INSTANTIATE_TEST_SUITE_P(
    Settlings, PageScriptTest,
    testing::Values(
        // The shell's replies are rejections carrying the envelope's text.
        Settling{"Value", R"(() => Promise.reject(new Error('{"ok":true,"value":"search"}')))", R"(value "search")"},
        Settling{"NullValue", R"(() => Promise.reject(new Error('{"ok":true,"value":null}')))", "value null"},
        Settling{"Error", R"(() => Promise.reject(new Error('{"ok":false,"error":"No vault folder configured"}')))",
                 "error No vault folder configured"},
        // WebKit's own rejection, with no envelope, reaches the caller as it is.
        Settling{"WebKitsRejection", R"(() => Promise.reject(new Error("Handler not found")))",
                 "error Error: Handler not found"},
        // A reply dropped unanswered fulfils the promise with nothing: no
        // reply came, which is no success.
        Settling{"NoReply", "() => Promise.resolve()", "error No reply came to get_app_mode"},
        Settling{"NoReplyWithAValue", "() => Promise.resolve(7)", "error No reply came to get_app_mode"}),
    [](const testing::TestParamInfo<Settling>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qb::shell::bridge
