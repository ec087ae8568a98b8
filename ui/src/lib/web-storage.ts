// The page's local storage, guarded: a blocked or failing storage answers
// with its error instead of throwing, so a view can fall back.

export type StoredValue = { readable: true; value: string | null } | { readable: false; error: unknown };

export type StoreOutcome = { stored: true } | { stored: false; error: unknown };

export function readStoredValue(key: string): StoredValue {
  try {
    return { readable: true, value: window.localStorage.getItem(key) };
  } catch (error) {
    return { readable: false, error };
  }
}

export function storeValue(key: string, value: string): StoreOutcome {
  try {
    window.localStorage.setItem(key, value);
    return { stored: true };
  } catch (error) {
    return { stored: false, error };
  }
}
