import { dayOf, isDay } from '../time';

/** The stopwatch kept across restarts; written only while signed in. */
export const RUNNING_KEY = 'zuna-timer.running';

export interface RunningRecord {
  projectId: string;
  startedAt: number | null;
  accumulatedMs: number;
  description: string;
  dayIso: string;
  /** The user who ran it, so that another user signing in does not take it over. */
  userId: string | null;
}

/** Reads a stored record defensively: anything unusable falls back to its default. */
export function parseRunningRecord(text: string | null): RunningRecord | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const stored = value as Record<string, unknown>;
  if (typeof stored.projectId !== 'string') return null;
  const startedAt = timeOr(stored.startedAt, null);
  return {
    projectId: stored.projectId,
    startedAt,
    accumulatedMs: timeOr(stored.accumulatedMs, 0),
    description: textOr(stored.description, ''),
    // The day decides where the midnight cut falls; a text that names no
    // real day would count hours that never passed, or none at all.
    dayIso: isDay(stored.dayIso) ? stored.dayIso : dayOf(startedAt),
    userId: textOr(stored.userId, null),
  };
}

/**
 * A record of one user is never restored for another. When either id is
 * unknown (the service did not tell us the user) the record is taken over.
 */
export function belongsToOtherUser(record: RunningRecord, storedUserId: string | null): boolean {
  return !!record.userId && !!storedUserId && record.userId !== storedUserId;
}

export function loadRunning(): RunningRecord | null {
  try {
    return parseRunningRecord(localStorage.getItem(RUNNING_KEY));
  } catch {
    return null;
  }
}

// Written key by key so the stored text keeps one fixed key order.
export function saveRunning(record: RunningRecord): void {
  const { projectId, startedAt, accumulatedMs, description, dayIso, userId } = record;
  ignoreStorageFailure(() =>
    localStorage.setItem(RUNNING_KEY, JSON.stringify({ projectId, startedAt, accumulatedMs, description, dayIso, userId })),
  );
}

export function removeRunning(): void {
  ignoreStorageFailure(() => localStorage.removeItem(RUNNING_KEY));
}

// A stopwatch must keep running on screen even when storage is full or refused.
function ignoreStorageFailure(write: () => void): void {
  try {
    write();
  } catch {
    // ignored on purpose
  }
}

/** The largest time stamp a Date can hold. */
const MAX_TIME_MS = 8.64e15;

// JSON reads 1e999 as Infinity, and a hand-edited record may hold a negative
// time or one past what a Date holds; none of them is a usable time.
function timeOr<T>(value: unknown, fallback: T): number | T {
  return typeof value === 'number' && value >= 0 && value <= MAX_TIME_MS ? value : fallback;
}

function textOr<T>(value: unknown, fallback: T): string | T {
  return typeof value === 'string' ? value : fallback;
}
