import { useState } from "react";
import { toast } from "sonner";
import { failureText } from "@/lib/failure-text";
import { useAutostart } from "./use-autostart";

/**
 * The launch-at-login switch of the welcome and of the settings: its state,
 * and a change that tells in a toast how it went. `onChanged` runs once a
 * change has succeeded.
 */
export function useAutostartSwitch(onChanged?: (enabled: boolean) => void) {
  const { enabled, isSupported, isLoading, error, updateAutostart } = useAutostart();
  const [pending, setPending] = useState(false);

  const change = async (wanted: boolean) => {
    if (!isSupported) {
      toast.error("Desktop Only", { description: "Autostart settings are only available in the desktop app." });
      return;
    }
    setPending(true);
    try {
      await updateAutostart(wanted);
      if (wanted) toast.success("Launch at Login Enabled", { description: "Quillbeacon will launch automatically on startup." });
      else toast.success("Launch at Login Disabled", { description: "Quillbeacon will no longer launch automatically." });
      onChanged?.(wanted);
    } catch (failure) {
      toast.error("Unable to update autostart", { description: failureText(failure) });
    } finally {
      setPending(false);
    }
  };

  return {
    isSupported,
    error,
    /** For the switch element. */
    switchProps: {
      checked: enabled,
      disabled: !isSupported || isLoading || pending,
      onCheckedChange: (wanted: boolean) => void change(wanted),
    },
  };
}
