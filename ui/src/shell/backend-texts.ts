// The backend's reply texts the page acts on, copied here once. Each must
// stay equal to the backend's own text.

/** A search that a newer keystroke made pointless fails with this text (and may add to it). */
export const SEARCH_SUPERSEDED = "Search superseded";
