import { useState } from "react";

/**
 * The enhancer panel's texts and its expanded input, kept by the launcher so
 * that a switch to search and back finds them as they were.
 */
export function useEnhancerDraft() {
  const [query, setQuery] = useState("");
  const [result, setResult] = useState("");
  const [inputExpanded, setInputExpanded] = useState(false);
  return { query, setQuery, result, setResult, inputExpanded, setInputExpanded };
}
