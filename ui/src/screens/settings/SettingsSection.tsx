import type { ReactNode } from "react";

interface SettingsSectionProps {
  label: string;
  description: string;
  /** Drawn at the right of the label's row. */
  control?: ReactNode;
  /** Drawn under the label's row. */
  children?: ReactNode;
}

export function SettingsSection({ label, description, control, children }: SettingsSectionProps) {
  return (
    <section aria-label={label} className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-4">
        <div className="flex flex-col gap-1">
          <h2 className="text-sm font-medium">{label}</h2>
          <p className="text-sm text-muted-foreground">{description}</p>
        </div>
        {control}
      </div>
      {children}
    </section>
  );
}
