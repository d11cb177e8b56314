import { useCallback, useRef, useState } from 'react';
import { todayIso } from '../time';
import { type TimeEntry, ownEntries } from './rules';

export interface TodayDeps {
  listEntriesForDate: (day: string) => Promise<TimeEntry[]>;
  /** The sign-out counter: a reply that arrives after it changed is dropped. */
  generation: { readonly current: number };
  storedUserId: () => string | null;
}

/** Today's entries of the signed-in user, as last loaded. */
export function useToday(deps: TodayDeps) {
  const [entries, setEntries] = useState<TimeEntry[]>([]);
  const depsRef = useRef(deps);
  depsRef.current = deps;

  const loadToday = useCallback(async () => {
    const { listEntriesForDate, generation, storedUserId } = depsRef.current;
    const started = generation.current;
    try {
      const list = await listEntriesForDate(todayIso());
      if (generation.current !== started) return;
      setEntries(ownEntries(list, storedUserId()));
    } catch {
      // A failed load keeps the former list on screen, without a message:
      // the list is a convenience, and the next focus or booking reloads it.
    }
  }, []);

  const clearToday = useCallback(() => setEntries([]), []);

  return { entries, loadToday, clearToday };
}
