import { PowerIcon } from "lucide-react";
import { useQuitOffer } from "@/features/settings-window";
import { Button } from "@/kit/button";
import { Separator } from "@/kit/separator";
import { SettingsSection } from "./SettingsSection";

/** The tray menu's quit, for a desktop that shows no tray icon; nothing elsewhere. */
export function QuitSetting() {
  const { offered, quit } = useQuitOffer();
  if (!offered) return null;
  return (
    <>
      <Separator />
      <SettingsSection label="Quit" description="This desktop shows no tray icon: quit here, or with Ctrl+Q.">
        <Button variant="outline" className="w-full" onClick={quit}>
          <PowerIcon />
          Quit Quillbeacon
        </Button>
      </SettingsSection>
    </>
  );
}
