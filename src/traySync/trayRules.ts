import type { Translator } from '../i18n';
import type { RunningInfo, TrayLabels, TrayProject } from '../service';
import { holdsTime, isRunning, isStale, type StopwatchTimes } from '../stopwatch/stopwatchRules';

export type TrayCommand = { kind: 'stop' } | { kind: 'resume' } | { kind: 'start'; projectId: string };

/** The six menu texts in the current language, keys in the order the host reads them. */
export function trayLabels(t: Translator): TrayLabels {
  return {
    stop: t('tray.stop'),
    resume: t('tray.resume'),
    recent_header: t('tray.recentHeader'),
    no_recent: t('tray.noRecent'),
    show: t('tray.show'),
    quit: t('tray.quit'),
  };
}

/**
 * The entry the tray menu shows, or none. A stopwatch whose project is not in
 * the list cannot be named, so the tray shows the recent projects instead.
 */
export function runningInfo(sw: StopwatchTimes, project: TrayProject | null, now: number): RunningInfo | null {
  if (!holdsTime(sw) || !project) return null;
  return { project_id: project.id, project_name: project.name, paused: !isRunning(sw), stale: isStale(sw, now) };
}

/**
 * What a tray pick asks for, under the same conditions as the matching
 * buttons; null when the pick does not apply to the current state.
 */
export function trayCommand(
  payload: unknown,
  state: { sw: StopwatchTimes; submitting: boolean; projectIds: readonly string[]; now: number },
): TrayCommand | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { action, project_id: projectId } = payload as { action?: unknown; project_id?: unknown };
  const { sw } = state;
  switch (action) {
    case 'stop':
      return state.submitting ? null : { kind: 'stop' };
    case 'resume':
      return !isRunning(sw) && sw.accumulatedMs > 0 && !isStale(sw, state.now) ? { kind: 'resume' } : null;
    case 'start':
      return typeof projectId === 'string' && projectId !== '' && !holdsTime(sw) && state.projectIds.includes(projectId)
        ? { kind: 'start', projectId }
        : null;
    default:
      return null;
  }
}
