// The backend's reply texts the page acts on, copied here once from
// src/common/page_texts.h; tests/common/page_texts_test.cpp holds the two
// lists equal, so a text added or changed on one side fails there.

/** A search that a newer keystroke made pointless fails with this text (and may add to it). */
export const SEARCH_SUPERSEDED = "Search superseded";
