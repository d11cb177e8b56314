import { useCallback, useState } from 'react';
import { type GenerationRef, noteGeneration } from '../auth';
import { todayIso } from '../time';
import { useLatest } from '../useLatest';
import { type TimeEntry, ownEntries } from './rules';

export interface TodayDeps {
  listEntriesForDate: (day: string) => Promise<TimeEntry[]>;
  /** The sign-out counter: a reply that arrives after it changed is dropped. */
  generation: GenerationRef;
  storedUserId: () => string | null;
}

/** Today's entries of the signed-in user, as last loaded. */
export function useToday(deps: TodayDeps) {
  const [entries, setEntries] = useState<TimeEntry[]>([]);
  const latest = useLatest(deps);

  const loadToday = useCallback(async () => {
    const { listEntriesForDate, generation } = latest.current;
    const stillCurrent = noteGeneration(generation);
    try {
      const list = await listEntriesForDate(todayIso());
      if (!stillCurrent()) return;
      setEntries(ownEntries(list, latest.current.storedUserId()));
    } catch {
      // A failed load keeps the former list on screen, without a message:
      // the list is a convenience, and the next focus or booking reloads it.
    }
  }, [latest]);

  const clearToday = useCallback(() => setEntries([]), []);

  return { entries, loadToday, clearToday };
}
