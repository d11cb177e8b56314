import { useSyncExternalStore } from 'react';

/**
 * The stopwatch's once-a-second signal. Only the parts that show the running
 * time listen to it, so a tick redraws the clock and leaves the rest of the
 * popover alone.
 */
export interface Ticker {
  subscribe(listener: () => void): () => void;
  /** Raised by one on every tick. */
  count(): number;
  tick(): void;
}

export function createTicker(): Ticker {
  const listeners = new Set<() => void>();
  let count = 0;
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    count: () => count,
    tick() {
      count += 1;
      listeners.forEach((listener) => listener());
    },
  };
}

/** Redraws the calling component on every tick. */
export function useTick(ticker: Ticker): void {
  useSyncExternalStore(ticker.subscribe, ticker.count);
}
