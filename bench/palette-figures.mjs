// What the palette benchmark makes of its probe: the words it types, and
// from the key presses, the page's marks and the frames showing new rows,
// each press's time to its rows on screen, how it was answered, the stale
// frames and where the time of each shown frame went.
import { summary } from "./figures.mjs";

// The phases of one key press to its rows on screen, as [name, from, to].
export const PHASES = [
  ["key_to_input_event", "press", "input"],
  ["input_to_search_sent", "input", "sent"],
  ["search_round_trip_while_typing", "sent", "received"],
  ["reply_to_react_commit", "received", "committed"],
  ["commit_to_frame", "committed", "at"],
  ["style_and_layout", "at", "laidOut"],
  ["paint", "laidOut", "painted"],
];

// The first keys of a word match nearly every file; the cleared field shows
// the browse list, which the page holds from before.
export const QUERY_LENGTHS = ["one_letter", "two_letters", "three_and_more", "cleared"];
export const lengthClass = (query) => ({ 0: "cleared", 1: "one_letter", 2: "two_letters" })[query.length] ?? "three_and_more";

// How a press came to be answered: by the rows of its own search's reply,
// by rows the page had without asking (its query cache, or rows already on
// screen), or only by the rows of a later key's query.
export const ANSWERS = ["search_reply", "page_cache", "later_key"];

/**
 * `rounds` lists of `perRound` words each: frequent words of the prompt
 * texts, long enough to narrow the list, none typed twice in the run, and
 * within a round no two with the same first letter, so that every query a
 * round types (each prefix of its words) is new to it. Throws when the texts
 * hold too few such words.
 */
export function roundWords(prompts, rounds, perRound) {
  const counts = new Map();
  for (const { title, body } of prompts)
    for (const word of `${title} ${body}`.toLowerCase().match(/\b[a-z]{5,9}\b/g) ?? [])
      counts.set(word, (counts.get(word) ?? 0) + 1);
  const pool = [...counts].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1)).map(([word]) => word).slice(0, 401);
  // A step through the pool prime to its length, so that each round draws
  // from all of it, not from its most frequent words alone.
  const used = new Set();
  let next = 0;
  return Array.from({ length: rounds }, (_, round) => {
    const letters = new Set();
    const words = [];
    for (let tried = 0; words.length < perRound && tried < pool.length; tried++) {
      const word = pool[(next++ * 7) % pool.length];
      if (used.has(word) || letters.has(word[0])) continue;
      used.add(word);
      letters.add(word[0]);
      words.push(word);
    }
    if (words.length < perRound) throw new Error(`round ${round + 1}: only ${words.length} words of different first letters left`);
    return words;
  });
}

/**
 * One round of one page from its probe ({ keys, marks, shown }): for each
 * key press its time to the first frame answering it (a frame answers the
 * latest press, up to then, that led to its query; a press is answered by
 * the first such frame of it or of a later press), at the frame's start and
 * once painted, its query's length and how it was answered; the stale frames
 * (answering an earlier press than one shown before); and the split of each
 * shown frame by the page's marks of its query between the press and the
 * frame. `log` gets a line for each unanswered press and each stale frame.
 */
export function analyse({ keys, marks, shown }, log = () => {}) {
  const answers = shown.map((frame) => keys.findLastIndex((press) => press.query === frame.query && press.at <= frame.at));
  const presses = [];
  let unanswered = 0;
  keys.forEach((press, index) => {
    const frame = shown.findIndex((entry, at) => entry.at >= press.at && answers[at] >= index);
    if (frame === -1) {
      unanswered++;
      const after = shown.filter((entry) => entry.at >= press.at).map((entry) => `"${entry.query}"`);
      log(`unanswered: key ${index} ("${press.query}") at ${Math.round(press.at)} ms; frames after it show ${after.join(", ") || "nothing"}`);
      return;
    }
    const { at, painted } = shown[frame];
    const replied = marks.some((mark) => mark.name === "rows-received" && mark.query === press.query && mark.at >= press.at && mark.at <= at);
    presses.push({
      length: lengthClass(press.query),
      answer: answers[frame] > index ? "later_key" : replied ? "search_reply" : "page_cache",
      toFrame: at - press.at,
      toPainted: painted - press.at,
    });
  });
  let stale = 0;
  answers.reduce((newest, answer, at) => {
    if (answer < newest) {
      stale++;
      log(`stale: frame ${at} shows "${shown[at].query}" (key ${answer}) after key ${newest}`);
    }
    return Math.max(newest, answer);
  }, -1);

  const frames = [];
  shown.forEach((frame, at) => {
    const press = keys[answers[at]];
    if (press === undefined) return;
    const mark = (name, after) => marks.find((entry) => entry.name === name && entry.query === frame.query && entry.at >= after && entry.at <= frame.at);
    const sent = mark("query-sent", press.at);
    const received = sent && mark("rows-received", sent.at);
    const committed = received && mark("rows-committed", received.at);
    if (committed === undefined) return;
    const times = { press: press.at, input: press.input, sent: sent.at, received: received.at, committed: committed.at, ...frame };
    frames.push({ length: lengthClass(frame.query), phases: Object.fromEntries(PHASES.map(([phase, from, to]) => [phase, times[to] - times[from]])) });
  });
  return { keys: keys.length, unanswered, presses, stale, frames };
}

const splitOf = (frames) =>
  Object.fromEntries(
    PHASES.map(([phase]) => {
      const values = frames.map((frame) => frame.phases[phase]);
      return [phase, { ...summary(values), total_ms: Math.round(values.reduce((a, b) => a + b, 0)) }];
    }),
  );

const countAnswers = (presses) => Object.fromEntries(ANSWERS.map((answer) => [answer, presses.filter((press) => press.answer === answer).length]));

/**
 * The rounds of one page, pooled: key to rows painted (and to the rows'
 * frame) over the typed presses, the cleared field apart; by query length
 * with how its presses were answered; and the split of the shown frames,
 * in all and by query length.
 */
export function pooled(rounds) {
  const presses = rounds.flatMap((round) => round.presses);
  const frames = rounds.flatMap((round) => round.frames);
  const typed = presses.filter((press) => press.length !== "cleared");
  return {
    key_presses: rounds.reduce((sum, round) => sum + round.keys, 0),
    unanswered: rounds.reduce((sum, round) => sum + round.unanswered, 0),
    stale_frames: rounds.reduce((sum, round) => sum + round.stale, 0),
    answered_by: countAnswers(presses),
    key_to_rows_painted: summary(typed.map((press) => press.toPainted)),
    key_to_rows_frame: summary(typed.map((press) => press.toFrame)),
    by_query_length: Object.fromEntries(
      QUERY_LENGTHS.map((length) => {
        const these = presses.filter((press) => press.length === length);
        return [length, { ...summary(these.map((press) => press.toPainted)), answered_by: countAnswers(these) }];
      }),
    ),
    split_of_shown_frames: {
      all: splitOf(frames),
      ...Object.fromEntries(QUERY_LENGTHS.map((length) => [length, splitOf(frames.filter((frame) => frame.length === length))])),
    },
  };
}

const ratioOf = (program, floor) => ({
  p50: +(program.p50_ms / floor.p50_ms).toFixed(2),
  p95: +(program.p95_ms / floor.p95_ms).toFixed(2),
});

/** The program's key to rows painted over the floor's, at p50 and p95: typed presses, and by query length. */
export const programOverFloor = (program, floor) => ({
  typed: ratioOf(program.key_to_rows_painted, floor.key_to_rows_painted),
  ...Object.fromEntries(QUERY_LENGTHS.map((length) => [length, ratioOf(program.by_query_length[length], floor.by_query_length[length])])),
});
