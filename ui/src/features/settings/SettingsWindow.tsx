import { WindowFrame } from "@/features/window";

/** The settings window's surface; its title bar and sections fill the content layer. */
export function SettingsWindow() {
  return (
    <div
      data-view="settings"
      className="relative flex h-screen w-screen flex-col overflow-hidden rounded-xl bg-black/80 text-foreground backdrop-blur-xl"
    >
      <WindowFrame />
      <div className="relative z-10 flex min-h-0 flex-1 flex-col" />
    </div>
  );
}
