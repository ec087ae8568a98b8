import { EnhancerResults } from "@/features/enhancer";
import { cn } from "@/kit/cn";
import { ScrollArea } from "@/kit/scroll-area";
import { PanelFooter } from "./PanelFooter";
import { PanelInput } from "./PanelInput";
import { type DraftText, useDraftText } from "./use-enhancer-draft";
import { type EnhancerPanelOptions, useEnhancerPanel } from "./use-enhancer-panel";

export interface EnhancerPanelProps extends Omit<EnhancerPanelOptions, "query" | "onQueryChange"> {
  /** The rough prompt, which the launcher keeps. */
  draft: DraftText;
  onResultChange: (text: string) => void;
  onModeToggle: () => void;
  onOpenSettings: () => void;
}

/** The launcher's content in enhancer mode: a rough prompt in, an improved one out. */
export function EnhancerPanel({ draft, onResultChange, onModeToggle, onOpenSettings, ...rest }: EnhancerPanelProps) {
  const options = { ...rest, query: useDraftText(draft), onQueryChange: draft.set };
  const panel = useEnhancerPanel(options);
  const { result, resultLayout, inputLayout, refs } = panel;

  return (
    <div
      data-view="enhancer"
      data-layout={resultLayout ? "result" : "input"}
      className="relative flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-border-subtle bg-glass-2 shadow-[0_42px_120px_-60px_var(--shadow-card)] backdrop-blur-xl"
    >
      <div
        ref={refs.inputBlock}
        className={cn(
          "relative flex",
          resultLayout ? "min-h-12 shrink-0 items-center border-b border-border-subtle" : "min-h-0 flex-1 flex-col",
        )}
      >
        <PanelInput
          fieldRef={refs.setField}
          query={options.query}
          onQueryChange={options.onQueryChange}
          resultLayout={resultLayout}
          scrolls={panel.inputScrolls}
          showNewButton={panel.showNewButton}
          resultPreview={panel.expandedOverResult ? result.resultPreview : null}
          onEnhance={panel.enhance}
          onFocus={panel.onFieldFocus}
          onClear={panel.clear}
          onViewResult={panel.toggle}
        />
      </div>

      <div
        ref={refs.resultArea}
        data-slot="enhancer-result-area"
        inert={!resultLayout}
        className={cn(
          "min-h-0 transition-opacity duration-300 ease-out",
          resultLayout ? "flex-1 opacity-100" : "invisible h-0 flex-none opacity-0",
        )}
      >
        <ScrollArea type="auto" className="h-full" viewportClassName="scroll-smooth">
          <div ref={refs.resultContent} className="p-5">
            <EnhancerResults
              ref={refs.results}
              query={options.query}
              selectedStyle={panel.style}
              enhanceTrigger={panel.trigger}
              initialResult={options.initialResult}
              onResultChange={onResultChange}
              onStateChange={panel.setResult}
              onResizeRequest={panel.requestFit}
            />
          </div>
        </ScrollArea>
      </div>

      <div ref={refs.footer} className={cn(inputLayout && "absolute inset-x-0 bottom-0")}>
        <PanelFooter
          result={result}
          resultLayout={resultLayout}
          blank={panel.blank}
          fieldRef={refs.field}
          onOpenSettings={onOpenSettings}
          onModeToggle={onModeToggle}
          onToggle={panel.toggle}
          onCopy={panel.copyAndHide}
          onEnhance={panel.enhance}
        />
      </div>
    </div>
  );
}
