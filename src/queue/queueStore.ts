import type { TimeEntryInput } from '../service';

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
    const parsed: unknown = JSON.parse(localStorage.getItem(QUEUE_KEY) ?? '[]');
    return Array.isArray(parsed) ? (parsed as QueueItem[]) : [];
  } catch {
    return [];
  }
}

export function writeQueue(items: QueueItem[]): void {
  try {
    localStorage.setItem(QUEUE_KEY, JSON.stringify(items));
  } catch {
    // A full or refused storage must not break registering; the item is lost
    // only if the page is closed before the next successful write.
  }
}

export function enqueueEntry(input: TimeEntryInput, now = Date.now()): QueueItem {
  const clientId = input.client_uuid || crypto.randomUUID();
  const item: QueueItem = { clientId, input: { ...input, client_uuid: clientId }, queuedAt: now };
  writeQueue([...readQueue(), item]);
  return item;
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

// The stored array is taken as it stands; an element that is not an object
// (hand-edited storage) is kept but never counted, shown or sent.
function isItem(item: unknown): item is QueueItem {
  return typeof item === 'object' && item !== null;
}
