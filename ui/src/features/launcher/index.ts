export { LauncherView } from "./LauncherView";
