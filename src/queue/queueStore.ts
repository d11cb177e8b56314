import type { TimeEntryInput } from '../service';
import { readStored, writeStored } from '../storage';
import { isBookableHours, isDay } from '../time';

/** Entries the service could not be reached for, oldest first. */
export const QUEUE_KEY = 'zuna-timer.queue';

export interface QueueItem {
  clientId: string;
  input: TimeEntryInput;
  queuedAt: number;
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
 * Appends the entry; gives null when the list could not be stored, so that
 * the caller keeps the time rather than count an entry that exists nowhere.
 */
export function enqueueEntry(input: TimeEntryInput, now = Date.now()): QueueItem | null {
  const clientId = input.client_uuid || crypto.randomUUID();
  const item: QueueItem = { clientId, input: { ...input, client_uuid: clientId }, queuedAt: now };
  return writeQueue([...readQueue(), item]) ? item : null;
}

export function removeQueued(clientId: string): void {
  writeQueue(readQueue().filter((item) => !isItem(item) || item.clientId !== clientId));
}

export function markFailed(clientId: string, error: string, now = Date.now()): void {
  updateItems(clientId, (item) => ({ ...item, failedAt: now, error }));
}

export function clearFailed(clientId: string): void {
  updateItems(clientId, ({ failedAt: _failedAt, error: _error, ...pending }) => pending);
}

export function pendingItems(items = readQueue()): QueueItem[] {
  return items.filter((item) => isItem(item) && !item.failedAt);
}

export function failedItems(items = readQueue()): QueueItem[] {
  return items.filter((item) => isItem(item) && !!item.failedAt);
}

export function countPending(): number {
  return pendingItems().length;
}

function updateItems(clientId: string, change: (item: QueueItem) => QueueItem): void {
  writeQueue(readQueue().map((item) => (isItem(item) && item.clientId === clientId ? change(item) : item)));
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
