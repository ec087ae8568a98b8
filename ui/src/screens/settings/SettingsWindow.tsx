import { MessageSquareIcon } from "lucide-react";
import { type CSSProperties, useState } from "react";
import { FeedbackDialog } from "@/features/feedback";
import { useSettingsWindowLifecycle } from "@/features/settings-window";
import { ShortcutRecorder } from "@/features/shortcut";
import { WindowFrame, useSeeThrough } from "@/features/window";
import { Button } from "@/kit/button";
import { cn } from "@/kit/cn";
import { ScrollArea } from "@/kit/scroll-area";
import { Separator } from "@/kit/separator";
import { LaunchAtLoginSetting } from "./LaunchAtLoginSetting";
import { QuitSetting } from "./QuitSetting";
import { SettingsSection } from "./SettingsSection";
import { SettingsTitleBar } from "./SettingsTitleBar";
import { UpdatesSetting } from "./UpdatesSetting";
import { VaultFolderSetting } from "./VaultFolderSetting";

const THEME_OVERRIDES = {
  "--background": "oklch(0.19 0 0)",
  "--input": "oklch(1 0 0 / 20%)",
  "--border": "oklch(1 0 0 / 16%)",
} as CSSProperties;

/**
 * The settings window: its own title bar and the five sections in one
 * scrolling column, with a quit at its end where the desktop shows no tray.
 */
export function SettingsWindow() {
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  useSettingsWindowLifecycle();
  const seeThrough = useSeeThrough();

  return (
    <div
      data-view="settings"
      style={THEME_OVERRIDES}
      className={cn(
        "relative flex h-screen w-screen flex-col overflow-hidden bg-[#151515] text-foreground",
        // Square where nothing would show through the corners; the frame draws its edge.
        seeThrough && "rounded-[12px] shadow-[0_42px_120px_-60px_var(--shadow-window)]",
      )}
    >
      <WindowFrame seeThrough={seeThrough} />
      <SettingsTitleBar />
      <div className="relative z-10 flex min-h-0 flex-1 flex-col pb-6 pl-6 pr-1">
        <ScrollArea className="h-full">
          <div className="flex flex-col gap-6 pb-4 pr-4 pt-5">
            <SettingsSection
              label="Global Shortcut"
              description="Show/hide Quillbeacon"
              control={<ShortcutRecorder />}
            />
            <LaunchAtLoginSetting />
            <VaultFolderSetting />
            <Separator />
            <UpdatesSetting />
            <Separator />
            <SettingsSection label="Send Feedback" description="Report bugs, request features, or share your thoughts">
              <Button variant="outline" className="w-full" onClick={() => setFeedbackOpen(true)}>
                <MessageSquareIcon />
                Send Feedback
              </Button>
            </SettingsSection>
            <QuitSetting />
          </div>
        </ScrollArea>
      </div>
      <FeedbackDialog open={feedbackOpen} onOpenChange={setFeedbackOpen} />
    </div>
  );
}
