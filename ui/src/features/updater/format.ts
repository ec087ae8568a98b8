// How an update's facts read on screen.

const PLAIN_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * The release date as a date alone in the user's locale format, or null
 * when the text is no date. A plain date names a calendar day, not an
 * instant, so it reads the same in every time zone; a time stamp is shown
 * as the day it falls on in `timeZone` (the user's own by default).
 */
export function formatReleaseDate(date: string, locale?: string, timeZone?: string): string | null {
  const plain = PLAIN_DATE.exec(date.trim());
  if (plain) {
    const [year, month, day] = plain.slice(1).map(Number) as [number, number, number];
    const instant = new Date(Date.UTC(year, month - 1, day));
    // 2026-02-30 would roll over into March: not a day of the calendar.
    if (instant.getUTCFullYear() !== year || instant.getUTCMonth() !== month - 1 || instant.getUTCDate() !== day) {
      return null;
    }
    return instant.toLocaleDateString(locale, { timeZone: "UTC" });
  }
  const instant = new Date(date);
  if (Number.isNaN(instant.getTime())) return null;
  return instant.toLocaleDateString(locale, { timeZone });
}

/** Bytes as megabytes with one decimal: 1572864 → "1.5". */
export function formatMegabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}
