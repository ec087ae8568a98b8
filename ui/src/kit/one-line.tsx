import type { HTMLAttributes } from "react";
import { cn } from "./cn";

/** Text kept to one line, cut with an ellipsis; it may shrink inside a flex row. */
export function OneLine({ className, ...props }: HTMLAttributes<HTMLSpanElement>) {
  return <span className={cn("block min-w-0 truncate", className)} {...props} />;
}
