// Pure rules of today's list: whose entries it shows, the day total and the
// second line of a row.

import type { TimeEntry } from '../service';

export type { TimeEntry };

/**
 * The entries the signed-in user booked. Without a stored user id every entry
 * is kept; otherwise those of that user and those that name no user at all.
 */
export function ownEntries(entries: readonly TimeEntry[], userId: string | null): TimeEntry[] {
  if (!userId) return [...entries];
  return entries.filter((e) => !e.user_id || e.user_id === userId);
}

/** An entry's hours; the host writes a number that is not finite as null, which counts as nothing. */
export function entryHours(entry: TimeEntry): number {
  return typeof entry.hours === 'number' && Number.isFinite(entry.hours) ? entry.hours : 0;
}

export function dayTotal(entries: readonly TimeEntry[]): number {
  return entries.reduce((sum, e) => sum + entryHours(e), 0);
}

function present(text: string | null | undefined): text is string {
  return typeof text === 'string' && text !== '';
}

/**
 * "09:00–10:30 · Description": the time range only when both times are
 * given, the description when there is one; "" when neither.
 */
export function entrySubline(entry: TimeEntry): string {
  const parts: string[] = [];
  if (present(entry.start_time) && present(entry.end_time)) {
    parts.push(`${entry.start_time}–${entry.end_time}`);
  }
  if (present(entry.description)) parts.push(entry.description);
  return parts.join(' · ');
}
