import { useTrackEvent } from "@/features/analytics";
import { useAutostartSwitch } from "@/features/autostart";
import { Switch } from "@/kit/switch";
import { SettingsSection } from "./SettingsSection";

export function LaunchAtLoginSetting() {
  const trackEvent = useTrackEvent();
  const { error, switchProps } = useAutostartSwitch((enabled) => trackEvent("Autostart Toggled", { enabled }));

  return (
    <SettingsSection
      label="Launch at Login"
      description="Launch Quillbeacon automatically on startup."
      control={<Switch aria-label="Toggle launch at login" {...switchProps} />}
    >
      {error !== null && <p className="text-xs text-red-500">{error}</p>}
    </SettingsSection>
  );
}
