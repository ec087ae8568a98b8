import { useEffect, useState } from "react";
import { useTrackEvent } from "@/features/analytics";
import { UpdatesCard, useUpdater } from "@/features/updater";
import { getAppVersion } from "@/shell/app-info";
import { SettingsSection } from "./SettingsSection";

/** The installed version, read once; null until read or when it cannot be. */
function useInstalledVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    getAppVersion().then(
      (read) => current && setVersion(read),
      (error: unknown) => console.error("Failed to get app version:", error),
    );
    return () => {
      current = false;
    };
  }, []);
  return version;
}

/** Updates on request only: no check starts by itself here. Each action is reported before it runs. */
export function UpdatesSetting() {
  const updater = useUpdater(false);
  const installedVersion = useInstalledVersion();
  const trackEvent = useTrackEvent();
  const offered = updater.updateInfo === null ? {} : { version: updater.updateInfo.version };

  return (
    <SettingsSection label="Updates" description="Check for and install Quillbeacon updates">
      <UpdatesCard
        status={updater.status}
        update={updater.updateInfo}
        progress={updater.progress}
        error={updater.error}
        installedVersion={installedVersion}
        onCheck={() => {
          trackEvent("Update Checked");
          void updater.checkForUpdates();
        }}
        onDownload={() => {
          trackEvent("Update Downloaded", offered);
          void updater.downloadAndInstall();
        }}
        onInstall={() => {
          trackEvent("Update Installed", offered);
          void updater.relaunch();
        }}
      />
    </SettingsSection>
  );
}
