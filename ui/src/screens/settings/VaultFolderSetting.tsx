import { ExternalLinkIcon, FolderOpenIcon, RefreshCwIcon } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { useTrackEvent } from "@/features/analytics";
import { useVaultMutations, useVaultState } from "@/features/vault";
import { Button } from "@/kit/button";
import { cn } from "@/kit/cn";
import { failureText } from "@/lib/failure-text";
import { chooseFolder } from "@/shell/folder-picker";
import { SettingsSection } from "./SettingsSection";

const files = (count: number) => `${count} ${count === 1 ? "file" : "files"}`;

const BOX = "rounded-lg border px-3 py-2 text-sm";

export function VaultFolderSetting() {
  const vaultState = useVaultState();
  const { setVaultDirectoryMutation, rescanVaultMutation, openVaultInFinderMutation } = useVaultMutations();
  const trackEvent = useTrackEvent();
  const [picking, setPicking] = useState(false);

  const chooseVault = async () => {
    let path: string | null;
    setPicking(true);
    try {
      // At the current folder, where a path typed from there starts.
      path = await chooseFolder(vaultState.data?.path ?? null);
    } catch (failure) {
      toast.error("Failed to update vault folder", { description: failureText(failure) });
      return;
    } finally {
      setPicking(false);
    }
    // A cancelled picker changes nothing and says nothing.
    if (path === null) return;
    try {
      await setVaultDirectoryMutation.mutateAsync(path);
      const indexed = await rescanVaultMutation.mutateAsync();
      toast.success("Vault folder updated", { description: `Indexed ${files(indexed)} from: ${path}` });
      trackEvent("Vault Folder Changed");
    } catch (failure) {
      toast.error("Failed to update vault folder", { description: failureText(failure) });
    }
  };

  const rescan = async () => {
    try {
      const indexed = await rescanVaultMutation.mutateAsync();
      toast.success("Vault rescanned", { description: `Indexed ${files(indexed)}` });
      trackEvent("Vault Rescanned");
    } catch (failure) {
      toast.error("Failed to rescan vault", { description: failureText(failure) });
    }
  };

  const openFolder = () =>
    openVaultInFinderMutation.mutate(undefined, {
      onError: (failure) => toast.error("Failed to open vault folder", { description: failureText(failure) }),
    });

  const rescanning = rescanVaultMutation.isPending;
  const choosing = picking || setVaultDirectoryMutation.isPending;

  const body = () => {
    if (vaultState.isPending) return <div className={cn(BOX, "text-muted-foreground")}>Loading...</div>;
    if (vaultState.isError) {
      return <div className={cn(BOX, "border-red-500/40 bg-red-500/10 text-red-400")}>Failed to load vault settings</div>;
    }
    const { path, fileCount } = vaultState.data;
    if (path === null) {
      return (
        <>
          <div className={cn(BOX, "text-muted-foreground")}>No vault folder selected</div>
          <div className="flex flex-wrap gap-2">
            <Button variant="outline" size="sm" disabled={choosing} onClick={() => void chooseVault()}>
              <FolderOpenIcon />
              Choose folder
            </Button>
          </div>
        </>
      );
    }
    return (
      <>
        <div className={cn(BOX, "flex flex-col gap-1")}>
          <span className="text-xs text-muted-foreground">Current location:</span>
          <span data-vault-path className="break-all font-mono text-sm">
            {path}
          </span>
          <span data-vault-file-count className="text-xs text-muted-foreground">
            {files(fileCount)}
          </span>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button variant="outline" size="sm" disabled={choosing} onClick={() => void chooseVault()}>
            <FolderOpenIcon />
            Change folder
          </Button>
          <Button variant="outline" size="sm" disabled={picking} onClick={openFolder}>
            <ExternalLinkIcon />
            Open in File Manager
          </Button>
          <Button variant="outline" size="sm" disabled={picking || rescanning} onClick={() => void rescan()}>
            <RefreshCwIcon className={cn(rescanning && "animate-spin")} />
            Rescan
          </Button>
        </div>
      </>
    );
  };

  return (
    <SettingsSection label="Vault Folder" description="Manage your prompt storage location.">
      {body()}
    </SettingsSection>
  );
}
