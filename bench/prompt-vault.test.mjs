// The reference searches of the benchmarks, run against a page whose bridge
// answers as scripted: a superseded search is sent again, any other
// rejection ends the run.
import assert from "node:assert/strict";
import { test } from "node:test";
import { timedSearches } from "./prompt-vault.mjs";

// A driver whose page is this process: the script runs here, with a bridge
// that answers each query's searches in turn from `answers`.
function scriptedDriver(answers) {
  const sent = [];
  globalThis.window = {
    __QUILLBEACON__: {
      invoke: async (command, args) => {
        assert.equal(command, "search_prompts");
        sent.push(args);
        const next = answers[args.query].shift();
        if ("reject" in next) throw next.reject;
        return { results: [], total: next.total };
      },
    },
  };
  const driver = {
    executeAsyncScript: (script, ...args) => new Promise((done) => new Function(script)(...args, done)),
  };
  return { driver, sent };
}

const superseded = [
  ["as an error", new Error("Search superseded")],
  ["as the backend's plain text", "Search superseded"],
];
for (const [how, reject] of superseded) {
  test(`a search superseded ${how} is sent again, and counted`, async () => {
    const { driver, sent } = scriptedDriver({ ident: [{ reject }, { reject }, { total: 7 }], tone: [{ total: 3 }] });
    const searches = await timedSearches(driver, ["ident", "tone"]);
    assert.deepEqual(
      searches.map(({ query, total, superseded: count }) => ({ query, total, count })),
      [
        { query: "ident", total: 7, count: 2 },
        { query: "tone", total: 3, count: 0 },
      ],
    );
    assert.deepEqual(sent, [
      ...Array(3).fill({ query: "ident", limit: 20, offset: 0 }),
      { query: "tone", limit: 20, offset: 0 },
    ]);
    for (const { ms } of searches) assert.ok(ms >= 0);
  });
}

test("any other rejection ends the run with the query and its text", async () => {
  const { driver } = scriptedDriver({
    ident: [{ total: 1 }],
    tone: [{ reject: "Search failed: database is locked" }],
  });
  await assert.rejects(timedSearches(driver, ["ident", "tone"]), {
    message: 'search_prompts rejected "tone": Search failed: database is locked',
  });
});
