// Launch at login: its state in the window shell, and the switch that changes it.
export { useAutostart } from "./use-autostart";
export { useAutostartSwitch } from "./use-autostart-switch";
