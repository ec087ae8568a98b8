// How the palette benchmark reads its probe: which frame answers a key
// press and how, which frames are stale, and the words it types.
import assert from "node:assert/strict";
import { test } from "node:test";
import { analyse, pooled, roundWords } from "./palette-figures.mjs";

const press = (at, query) => ({ at, input: at + 1, query });
const frame = (at, query) => ({ query, changed: at - 1, at, laidOut: at + 1, painted: at + 2 });
const mark = (name, at, query) => ({ name, at, query });
const replied = (sentAt, query) => [mark("query-sent", sentAt, query), mark("rows-received", sentAt + 5, query), mark("rows-committed", sentAt + 7, query)];

// One word typed and cleared: "p" answered by its reply, "pl" only with the
// rows of "pla" (its own reply came after "pla" was typed), "pla" by its
// reply, the cleared field by the rows the page held, and "plan" by nothing.
const probe = {
  keys: [press(0, "p"), press(100, "pl"), press(200, "pla"), press(300, ""), press(400, "plan")],
  marks: [...replied(2, "p"), ...replied(102, "pl"), ...replied(202, "pla"), ...replied(402, "plan").slice(0, 1)],
  shown: [frame(20, "p"), frame(230, "pla"), frame(240, "pl"), frame(305, "")],
};

test("each key press is answered by the first frame of its query or a later one's, and says how", () => {
  const lines = [];
  const { presses, unanswered, stale } = analyse(probe, (line) => lines.push(line));
  assert.deepEqual(
    presses.map(({ length, answer, toFrame, toPainted }) => [length, answer, toFrame, toPainted]),
    [
      ["one_letter", "search_reply", 20, 22],
      ["two_letters", "later_key", 130, 132],
      ["three_and_more", "search_reply", 30, 32],
      ["cleared", "page_cache", 5, 7],
    ],
  );
  assert.equal(unanswered, 1);
  // "pl" shown after "pla" is an earlier key's rows over a later one's.
  assert.equal(stale, 1);
  assert.deepEqual(lines.map((line) => line.split(":")[0]), ["unanswered", "stale"]);
});

test("a shown frame is split by its query's marks between its press and the frame", () => {
  const { frames } = analyse(probe);
  const p = frames.find((entry) => entry.length === "one_letter");
  assert.deepEqual(p.phases, {
    key_to_input_event: 1,
    input_to_search_sent: 1,
    search_round_trip_while_typing: 5,
    reply_to_react_commit: 2,
    commit_to_frame: 11,
    style_and_layout: 1,
    paint: 1,
  });
  // The cleared field's rows came without a search: no split.
  assert.equal(frames.filter((entry) => entry.length === "cleared").length, 0);
});

test("pooled figures leave the cleared field out of the typed presses and count answers by query length", () => {
  const figures = pooled([analyse(probe), analyse(probe)]);
  assert.equal(figures.key_presses, 10);
  assert.equal(figures.unanswered, 2);
  assert.equal(figures.key_to_rows_painted.n, 6);
  assert.deepEqual(figures.answered_by, { search_reply: 4, page_cache: 2, later_key: 2 });
  assert.deepEqual(figures.by_query_length.two_letters.answered_by, { search_reply: 0, page_cache: 0, later_key: 2 });
  assert.equal(figures.by_query_length.cleared.n, 2);
});

test("every round types new words, no two of a round with the same first letter", () => {
  const prompts = [{ title: "Planner", body: "plan a plain planet, write words within walls and rules" }];
  const rounds = roundWords(prompts, 2, 2);
  const all = rounds.flat();
  assert.equal(new Set(all).size, all.length);
  for (const words of rounds) assert.equal(new Set(words.map((word) => word[0])).size, words.length);
  assert.ok(all.every((word) => /^[a-z]{5,9}$/.test(word)));
  assert.deepEqual(roundWords(prompts, 2, 2), rounds);
  // Eight words in all, so a fifth round of two has too few.
  assert.equal(roundWords(prompts, 4, 2).length, 4);
  assert.throws(() => roundWords(prompts, 5, 2), /round 5: only 0 words/);
});
