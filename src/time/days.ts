import { pad2 } from './hours';
import { localeFor } from '../i18n/lang';

// All days and clock times here are the machine's local ones: a day is the
// text YYYY-MM-DD of a local calendar date.

function localDate(day: string, hours: number, minutes = 0, seconds = 0, ms = 0): Date {
  const [year, month, date] = day.split('-').map(Number);
  return new Date(year, month - 1, date, hours, minutes, seconds, ms);
}

/** The time stamp of the day's last millisecond, local time. */
export function endOfDay(day: string): number {
  return localDate(day, 23, 59, 59, 999).getTime();
}

/** Local HH:MM of a time stamp; seconds are dropped, not rounded. */
export function formatHhMm(timestamp: number): string {
  const d = new Date(timestamp);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/**
 * The local day of a time stamp. Anything that is not a usable time stamp
 * (a stored record may hold text, null or NaN) gives today instead.
 */
export function dayOf(timestamp: unknown): string {
  const d = new Date(
    typeof timestamp === 'number' && Number.isFinite(timestamp) ? timestamp : Date.now(),
  );
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

/** True for the text of a real calendar day written YYYY-MM-DD (not 2026-02-30, not 2026-3-2). */
export function isDay(value: unknown): value is string {
  if (typeof value !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(value)) return false;
  return dayOf(localDate(value, 12).getTime()) === value;
}

export function todayIso(): string {
  return dayOf(Date.now());
}

/** "zondag 29 maart" / "Sunday 29 March": the day at noon, no year. */
export function staleDayLabel(day: string, lang: string): string {
  return localDate(day, 12).toLocaleDateString(localeFor(lang), {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
  });
}
