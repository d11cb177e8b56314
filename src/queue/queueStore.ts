import type { TimeEntryInput } from '../service';
import { readStored, writeStored } from '../storage';
import { isBookableHours, isDay } from '../time';

/** Entries the service could not be reached for, oldest first. */
export const QUEUE_KEY = 'zuna-timer.queue';

export interface QueueItem {
  clientId: string;
  input: TimeEntryInput;
  queuedAt: number;
  /**
   * The stored user id when the entry was queued; null when none was stored.
   * Items of earlier builds have none at all.
   */
  userId?: string | null;
  /** Set only once the service refused the entry for a reason other than the network. */
  failedAt?: number | null;
  error?: string;
}

// Every operation reads the stored list afresh, so items appended by a
// registration while a flush walks its snapshot are never overwritten.

export function readQueue(): QueueItem[] {
  try {
    const parsed: unknown = JSON.parse(readStored(QUEUE_KEY) ?? '[]');
    return Array.isArray(parsed) ? (parsed as QueueItem[]) : [];
  } catch {
    return [];
  }
}

/** Gives false when the browser refused to store the list (full quota, storage switched off). */
export function writeQueue(items: QueueItem[]): boolean {
  return writeStored(QUEUE_KEY, JSON.stringify(items));
}

/**
 * Appends the entry of the user with this id; gives null when the list could
 * not be stored, so that the caller keeps the time rather than count an entry
 * that exists nowhere.
 */
export function enqueueEntry(input: TimeEntryInput, userId: string | null, now = Date.now()): QueueItem | null {
  const clientId = input.client_uuid || crypto.randomUUID();
  const item: QueueItem = { clientId, input: { ...input, client_uuid: clientId }, queuedAt: now, userId };
  return writeQueue([...readQueue(), item]) ? item : null;
}

/** Drops the one stored item given; a copy of it stays. */
export function removeQueued(item: QueueItem): void {
  changeItem(item, () => null);
}

export function markFailed(item: QueueItem, error: string, now = Date.now()): void {
  changeItem(item, (stored) => ({ ...stored, failedAt: now, error }));
}

export function clearFailed(item: QueueItem): void {
  changeItem(item, ({ failedAt: _failedAt, error: _error, ...pending }) => pending);
}

/**
 * A clientId is the entry's idempotency key: the service books the first
 * entry sent with it and answers every later send with that same booking.
 * So items that share one are a single entry when their inputs agree (a
 * copy: each copy is sent and removed, and the entry is booked once). When
 * the inputs differ, the later item is another entry that this key can never
 * book: the service would answer it with the first one's booking and it
 * would be removed unbooked. Such an item gets a key of its own before
 * anything is sent; the first item with the key keeps it.
 */
export function separateSharedKeys(): void {
  const firstWithKey = new Map<string, QueueItem>();
  let changed = false;
  const items = readQueue().map((item) => {
    if (!isItem(item)) return item;
    const first = firstWithKey.get(item.clientId);
    if (!first) {
      firstWithKey.set(item.clientId, item);
      return item;
    }
    if (sameEntry(first.input, item.input)) return item;
    changed = true;
    const clientId = crypto.randomUUID();
    return { ...item, clientId, input: { ...item.input, client_uuid: clientId } };
  });
  if (changed) writeQueue(items);
}

// The queue outlives a sign-out, and the next user to sign in on this desktop
// account may be another: each user sees and sends only the entries queued in
// their own sessions, and those queued while no user id was stored (among
// them every entry of earlier builds). The others wait for their own user.

/** The signed-in user's pending items (by their stored id), in stored order. */
export function pendingItems(userId: string | null, items = readQueue()): QueueItem[] {
  return items.filter((item) => isItem(item) && belongsTo(item, userId) && !item.failedAt);
}

export function failedItems(userId: string | null, items = readQueue()): QueueItem[] {
  return items.filter((item) => isItem(item) && belongsTo(item, userId) && !!item.failedAt);
}

export function countPending(userId: string | null): number {
  return pendingItems(userId).length;
}

/** An owner that is no text (damaged storage) counts as none, as the running record's does. */
function belongsTo(item: QueueItem, userId: string | null): boolean {
  const owner = typeof item.userId === 'string' ? item.userId : '';
  return owner === '' || owner === userId;
}

// An operation acts on the one stored item with the same content as the
// item it was given (the list is read afresh, so the element is found again
// by its JSON text): of two copies, only one is changed or removed.
function changeItem(item: QueueItem, change: (stored: QueueItem) => QueueItem | null): void {
  const items = readQueue();
  const text = JSON.stringify(item);
  const at = items.findIndex((stored) => JSON.stringify(stored) === text);
  if (at < 0) return;
  const changed = change(items[at]);
  items.splice(at, 1, ...(changed ? [changed] : []));
  writeQueue(items);
}

const ENTRY_FIELDS = ['company_id', 'project_id', 'date', 'hours', 'start_time', 'end_time', 'description', 'billable'] as const;

/** The same work booked: every field but the key agrees (a missing one counts as null). */
function sameEntry(a: TimeEntryInput, b: TimeEntryInput): boolean {
  return ENTRY_FIELDS.every((field) => (a[field] ?? null) === (b[field] ?? null));
}

// The stored array is taken as it stands; an element that is not a usable
// item (hand-edited or damaged storage) is kept but never counted, shown or
// sent. Usable: an identifying clientId and an input that the popover itself
// would send, by the rules of an entry typed by hand: a project of a company,
// a real day and 0.01 to 24 hours. The service never gets anything else.
function isItem(item: unknown): item is QueueItem {
  if (!isRecord(item) || !isFilledText(item.clientId)) return false;
  const { input } = item;
  return (
    isRecord(input) &&
    isFilledText(input.company_id) &&
    isFilledText(input.project_id) &&
    isDay(input.date) &&
    isBookableHours(input.hours)
  );
}

function isFilledText(value: unknown): value is string {
  return typeof value === 'string' && value !== '';
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
