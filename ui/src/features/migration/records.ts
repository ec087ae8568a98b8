export interface MigrationResult {
  successCount: number;
  failedCount: number;
}

export type MigrationStatus = "NotNeeded" | "Required" | "CompletedCanCleanup" | "Inconsistent";

export interface BackendExportStats {
  success_count: number;
  failed_count: number;
  failed_prompts: string[];
}

export function toMigrationResult(stats: BackendExportStats): MigrationResult {
  return { successCount: stats.success_count, failedCount: stats.failed_count };
}
