import { useCallback, useEffect, useRef, useState } from 'react';
import { storedUserId, type GenerationRef } from '../auth';
import { isAuthLost, isNetworkError } from '../errors';
import type { ServiceBackend } from '../service';
import { useLatest } from '../useLatest';
import { flushQueue as runFlush } from './flush';
import { clearFailed, countPending, failedItems, removeQueued, type QueueItem } from './queueStore';

/** While signed in, the queue is retried this often when it holds pending entries. */
export const RETRY_INTERVAL_MS = 20_000;

export interface QueueDeps {
  authState: boolean | null;
  backend: ServiceBackend;
  generation: GenerationRef;
  /** Shows the message; a lost session signs out. */
  showError: (failure: unknown) => void;
  loadToday: () => Promise<void>;
}

/** The offline queue as the main screen shows it, and the moments it is sent. */
export function useQueue(deps: QueueDeps) {
  const [pendingCount, setPendingCount] = useState(() => countPending(storedUserId()));
  const [failed, setFailed] = useState<QueueItem[]>(() => failedItems(storedUserId()));
  const underWay = useRef(false);
  const latest = useLatest(deps);

  const refreshQueueView = useCallback(() => {
    const userId = storedUserId();
    setPendingCount(countPending(userId));
    setFailed(failedItems(userId));
  }, []);

  const flushQueue = useCallback(() => {
    const { backend, generation, showError } = latest.current;
    void runFlush(underWay, {
      userId: storedUserId(),
      send: (input) => backend.createTimeEntry(input),
      generation: () => generation.current,
      isNetworkError,
      isAuthLost,
      onAuthLost: showError,
      onFinished: () => {
        refreshQueueView();
        void latest.current.loadToday();
      },
    });
  }, [latest, refreshQueueView]);

  const retryFailed = useCallback(
    (item: QueueItem) => {
      clearFailed(item);
      refreshQueueView();
      flushQueue();
    },
    [refreshQueueView, flushQueue],
  );

  const discardFailed = useCallback(
    (item: QueueItem) => {
      removeQueued(item);
      refreshQueueView();
    },
    [refreshQueueView],
  );

  const signedIn = deps.authState === true;
  useFlushTriggers(signedIn, refreshQueueView, flushQueue);
  useRetryWhileWaiting(signedIn && pendingCount > 0, flushQueue);

  return { pendingCount, failed, refreshQueueView, flushQueue, retryFailed, discardFailed };
}

export type Queue = ReturnType<typeof useQueue>;

/**
 * At sign-in and when the browser comes back online. The user who signs in
 * may not be the one the view was last refreshed for: the view is theirs
 * before the flush starts.
 */
function useFlushTriggers(signedIn: boolean, refreshQueueView: () => void, flushQueue: () => void) {
  useEffect(() => {
    if (!signedIn) return;
    refreshQueueView();
    flushQueue();
    window.addEventListener('online', flushQueue);
    return () => window.removeEventListener('online', flushQueue);
  }, [signedIn, refreshQueueView, flushQueue]);
}

/**
 * Every 20 s, but only while the queue view shows entries waiting: with
 * nothing to send, the page keeps no timer. Every change of the queue goes
 * through the view's refresh, so the view's count is the stored one.
 */
function useRetryWhileWaiting(waiting: boolean, flushQueue: () => void) {
  useEffect(() => {
    if (!waiting) return;
    const timer = setInterval(flushQueue, RETRY_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [waiting, flushQueue]);
}
