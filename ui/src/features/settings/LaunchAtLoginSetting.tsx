import { useState } from "react";
import { toast } from "sonner";
import { useTrackEvent } from "@/features/analytics";
import { Switch } from "@/kit/switch";
import { failureText } from "@/lib/failure-text";
import { SettingsSection } from "./SettingsSection";
import { useAutostart } from "./use-autostart";

export function LaunchAtLoginSetting() {
  const { enabled, isSupported, isLoading, error, updateAutostart } = useAutostart();
  const trackEvent = useTrackEvent();
  const [pending, setPending] = useState(false);

  const toggle = async (wanted: boolean) => {
    setPending(true);
    try {
      await updateAutostart(wanted);
      if (wanted) {
        toast.success("Launch at Login Enabled", { description: "Quillbeacon will launch automatically on startup." });
      } else {
        toast.success("Launch at Login Disabled", { description: "Quillbeacon will no longer launch automatically." });
      }
      trackEvent("Autostart Toggled", { enabled: wanted });
    } catch (failure) {
      toast.error("Unable to update autostart", { description: failureText(failure) });
    } finally {
      setPending(false);
    }
  };

  return (
    <SettingsSection
      label="Launch at Login"
      description="Launch Quillbeacon automatically on startup."
      control={
        <Switch
          aria-label="Toggle launch at login"
          checked={enabled}
          disabled={!isSupported || isLoading || pending}
          onCheckedChange={(wanted) => void toggle(wanted)}
        />
      }
    >
      {error !== null && <p className="text-xs text-red-500">{error}</p>}
    </SettingsSection>
  );
}
