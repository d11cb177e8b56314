import type { TimeEntryInput } from '../service';
import { markFailed, pendingItems, removeQueued, separateSharedKeys, type QueueItem } from './queueStore';

export interface FlushDeps {
  /** The signed-in user's stored id: only this user's entries, and those of no user, are sent. */
  userId: string | null;
  send: (input: TimeEntryInput) => Promise<unknown>;
  /** The sign-out counter; a change means the session that started the flush is gone. */
  generation: () => number;
  isNetworkError: (text: string) => boolean;
  isAuthLost: (text: string) => boolean;
  /** Shows the message and signs out. */
  onAuthLost: (failure: unknown) => void;
  /** Runs at the end of every flush that ran: refreshes the queue view and reloads today's entries. */
  onFinished: () => void;
}

/**
 * Sends the pending entries one at a time in stored order. A network-like
 * failure stops the walk so that later entries keep their order behind it; a
 * plain refusal is set aside as failed and the walk goes on.
 */
export async function flushQueue(underWay: { current: boolean }, deps: FlushDeps): Promise<void> {
  if (underWay.current) return;
  underWay.current = true;
  const startGeneration = deps.generation();
  try {
    separateSharedKeys();
    for (const item of pendingItems(deps.userId)) {
      if (!(await sendItem(item, startGeneration, deps))) break;
    }
  } finally {
    underWay.current = false;
    deps.onFinished();
  }
}

/** Gives whether the walk goes on with the next item. */
async function sendItem(item: QueueItem, startGeneration: number, deps: FlushDeps): Promise<boolean> {
  try {
    await deps.send(item.input);
  } catch (failure) {
    if (deps.generation() !== startGeneration) return false;
    const text = String(failure);
    if (deps.isNetworkError(text)) return false;
    if (deps.isAuthLost(text)) {
      deps.onAuthLost(failure);
      return false;
    }
    markFailed(item, text);
    return true;
  }
  removeQueued(item);
  return deps.generation() === startGeneration;
}
