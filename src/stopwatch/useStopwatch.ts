import { useCallback, useEffect, useRef, useState } from 'react';
import { storedUserId } from '../auth';
import type { RecentProject } from '../projects/recents';
import { endOfDay, waitUntil } from '../time';
import { useLatest } from '../useLatest';
import { belongsToOtherUser, loadRunning, removeRunning, saveRunning } from './runningRecord';
import { holdsTime, idleStopwatch, resumed, settled, started, type Sighting, type StopwatchTimes } from './stopwatchRules';
import { createTicker } from './ticker';

export interface StopwatchDeps {
  /** null until the start-up check has answered. */
  authState: boolean | null;
  selectedProjectId: string;
  setSelectedProjectId: (id: string) => void;
  description: string;
  setDescription: (text: string) => void;
  pushRecent: (project: RecentProject) => void;
  /** A start switches to the timer and clears the success and error lines. */
  onStart: () => void;
  /** The start button without a project to start. */
  onNoProject: () => void;
}

/**
 * The stopwatch: its times, the one-second redraw, the midnight cut-off and
 * the running record that carries it across restarts.
 */
export function useStopwatch(deps: StopwatchDeps) {
  const [sw, setSw] = useState<StopwatchTimes>(() => idleStopwatch());
  const [ticker] = useState(createTicker);
  const latest = useLatest(deps);
  const latestSw = useLatest(sw);

  const seen = useRef<Sighting | null>(null);

  // Works the stopwatch out from the clock and notes what the page saw, so
  // that a later look keeps the time counted up to now: a clock set back, or
  // a time zone that ends the day earlier, takes none of it back.
  const settleNow = useCallback(() => {
    const now = Date.now();
    const last = seen.current;
    const next = settled(latestSw.current, now, last);
    seen.current = next.startedAt === null ? null : { startedAt: next.startedAt, at: now };
    if (next !== latestSw.current) setSw((current) => settled(current, now, last));
  }, [latestSw]);

  // The tick redraws the clock only; the shown time comes from the clock. A
  // new segment start restarts the rhythm, so a resume ticks a second after
  // the resume. The stopwatch itself changes only when midnight cuts it or
  // the clock was set back behind what it had counted.
  useEffect(() => {
    if (sw.startedAt === null) return;
    const timer = setInterval(() => {
      settleNow();
      ticker.tick();
    }, 1000);
    return () => clearInterval(timer);
  }, [sw.startedAt, ticker, settleNow]);

  useEffect(settleNow, [sw.startedAt, sw.dayIso, settleNow]);

  useRunningRecord(deps.authState, sw, deps.selectedProjectId, deps.description);
  const dayEnds = useEndOfPausedDay(sw);

  const startProject = useCallback(
    (project: RecentProject) => {
      const { setSelectedProjectId, pushRecent, onStart } = latest.current;
      setSelectedProjectId(project.id);
      pushRecent({ id: project.id, name: project.name });
      setSw(started(Date.now()));
      onStart();
    },
    [latest],
  );

  const resume = useCallback(() => {
    setSw((current) => resumed(current, Date.now()) ?? current);
  }, []);

  const resetStopwatch = useCallback(() => setSw(idleStopwatch()), []);

  /** The start/resume button: resume time on the clock, else start the selected project. */
  const startOrResume = (selected: RecentProject | null) => {
    if (sw.accumulatedMs > 0) resume();
    else if (selected) startProject(selected);
    else latest.current.onNoProject();
  };

  const restoreRunning = useCallback(() => {
    const record = loadRunning();
    if (!record) return;
    if (belongsToOtherUser(record, storedUserId())) {
      removeRunning();
      return;
    }
    const { setSelectedProjectId, setDescription } = latest.current;
    setSelectedProjectId(record.projectId);
    setDescription(record.description);
    // Settled at once, so that not even the first redraw shows time of a
    // day that is over or a start that has not come yet.
    setSw(settled({ startedAt: record.startedAt, accumulatedMs: record.accumulatedMs, dayIso: record.dayIso }, Date.now()));
  }, [latest]);

  /** The page's last look at the running stopwatch, for a stop between two ticks. */
  const lastSighting = useCallback(() => seen.current, []);

  return { sw, setSw, ticker, dayEnds, lastSighting, startProject, startOrResume, resume, resetStopwatch, restoreRunning };
}

export type Stopwatch = ReturnType<typeof useStopwatch>;

/**
 * Keeps the stored record in step while signed in. Before the start-up check
 * answers, and while signed out, the record is left exactly as it was, so a
 * later sign-in can pick it up. Ticks never write it.
 */
function useRunningRecord(authState: boolean | null, sw: StopwatchTimes, projectId: string, description: string) {
  const { startedAt, accumulatedMs, dayIso } = sw;
  useEffect(() => {
    if (authState !== true) return;
    const times = { startedAt, accumulatedMs, dayIso };
    if (!holdsTime(times)) removeRunning();
    else saveRunning({ projectId, ...times, description, userId: storedUserId() });
  }, [authState, startedAt, accumulatedMs, dayIso, projectId, description]);
}

/**
 * A paused stopwatch does not tick, so nothing else notices that its day
 * ends: the popover would keep its resume button and the tray its resume
 * item, which the page then refuses. A timer at the end of that day redraws
 * the page, which shows the stopwatch as stale from then on. Gives how often
 * this happened, for those who must act on it.
 */
function useEndOfPausedDay({ startedAt, accumulatedMs, dayIso }: StopwatchTimes): number {
  const [dayEnds, setDayEnds] = useState(0);
  useEffect(() => {
    if (startedAt !== null || accumulatedMs === 0) return;
    return waitUntil(endOfDay(dayIso) + 1, () => setDayEnds((count) => count + 1));
  }, [startedAt, accumulatedMs, dayIso]);
  return dayEnds;
}
