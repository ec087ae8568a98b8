// Quitting without losing what the user typed: a page holds the quit while
// it has such text, and is asked first when the user quits.
export { quitApp } from "./api";
export { QUIT_REQUESTED, useQuitHold } from "./use-quit-hold";
