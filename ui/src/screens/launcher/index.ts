// The launcher window's view: search palette or enhancer panel, its dialogs,
// keys and window behaviour.
export { LauncherView } from "./LauncherView";
