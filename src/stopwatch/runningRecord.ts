import { dayOf } from '../time';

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
  const startedAt = numberOr(stored.startedAt, null);
  return {
    projectId: stored.projectId,
    startedAt,
    accumulatedMs: numberOr(stored.accumulatedMs, 0),
    description: textOr(stored.description, ''),
    dayIso: textOr(stored.dayIso, dayOf(startedAt)),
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

// JSON reads 1e999 as Infinity, which is no usable time; only finite numbers count.
function numberOr<T>(value: unknown, fallback: T): number | T {
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

function textOr<T>(value: unknown, fallback: T): string | T {
  return typeof value === 'string' ? value : fallback;
}
