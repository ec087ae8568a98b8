import type { ComponentProps } from "react";
import appIconUrl from "./assets/app-icon.png";
import { cn } from "./cn";

/** The application's icon, as the page embeds it. */
export function ProductIcon({ className, ...props }: Omit<ComponentProps<"img">, "src">) {
  return <img src={appIconUrl} alt="" draggable={false} className={cn("select-none", className)} {...props} />;
}
