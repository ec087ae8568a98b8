import { WindowFrame } from "@/features/window";

/** The launcher's surface; the search palette and enhancer panel fill its content layer. */
export function LauncherView() {
  return (
    <div
      data-view="launcher"
      className="relative flex h-screen w-screen flex-col overflow-hidden rounded-xl bg-black/80 text-foreground shadow-[0_42px_120px_-60px_var(--shadow-window)] backdrop-blur-xl"
    >
      <WindowFrame />
      <div className="relative z-10 flex min-h-0 flex-1 flex-col" />
    </div>
  );
}
