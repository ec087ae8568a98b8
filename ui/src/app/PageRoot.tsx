import { useEffect, useRef, useState } from "react";
import { UpdateDialog } from "@/features/updater";
import { TooltipProvider } from "@/kit/tooltip";
import { isInShell } from "@/shell/bridge";
import { getCurrentWindow } from "@/shell/windows";
import { reloadPage } from "@/lib/reload";
import { LauncherView } from "@/screens/launcher";
import { SettingsToaster, SettingsWindow } from "@/screens/settings";

/** The label decides the view; the page's address never does. */
function readWindowLabel(): string {
  if (!isInShell()) return "main";
  try {
    return getCurrentWindow().label;
  } catch {
    return "main";
  }
}

/** Reloads the whole page on "app://reload"; registered once, for the page's life. */
function useReloadListener(): void {
  const registered = useRef(false);
  useEffect(() => {
    if (registered.current) return;
    registered.current = true;
    try {
      getCurrentWindow()
        .listen("app://reload", reloadPage)
        .catch((error: unknown) => console.error("Failed to register reload listener:", error));
    } catch (error) {
      console.error("Failed to access app webview window:", error);
    }
  }, []);
}

export function PageRoot() {
  const [label] = useState(readWindowLabel);
  useReloadListener();

  return (
    <TooltipProvider>
      {label === "settings" ? (
        <>
          <SettingsWindow />
          <SettingsToaster />
        </>
      ) : (
        <>
          <LauncherView />
          <UpdateDialog />
        </>
      )}
    </TooltipProvider>
  );
}
