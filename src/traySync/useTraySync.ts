import { useEffect, useMemo, useRef } from 'react';
import type { Translator } from '../i18n';
import type { Project, TrayAction, TrayProject } from '../service';
import { hideWindow, onTrayAction, setPopoverHeight, updateTray } from '../service';
import { onWindowFocusChanged, type Unlisten } from '../shell/bridge';
import type { StopwatchTimes } from '../stopwatch/stopwatchRules';
import { useLatest } from '../useLatest';
import { runningInfo, trayCommand, trayLabels } from './trayRules';

export interface TraySyncDeps {
  authState: boolean | null;
  /** The view within the signed-in screens ("main" or "settings"). */
  view: string;
  t: Translator;
  sw: StopwatchTimes;
  /** Raised when the day of a paused stopwatch ends, which makes it stale. */
  dayEnds: number;
  selectedProjectId: string;
  selected: Project | null;
  projects: Project[];
  recents: TrayProject[];
  pickerOpen: boolean;
  isSending: () => boolean;
  stopAndRegister: () => void;
  resume: () => void;
  startProject: (project: Project) => void;
  loadProjects: () => void;
  loadToday: () => void;
}

/**
 * Keeps the host's tray menu and popover window in step with the page, and
 * carries out the tray's picks. Gives the ref for the current screen's root
 * element, whose height sizes the window.
 */
export function useTraySync(deps: TraySyncDeps) {
  const latest = useLatest(deps);
  const rootRef = useRef<HTMLElement>(null);
  useTrayFeed(deps);
  useTrayActions(latest);
  useEscapeHidesWindow(deps.pickerOpen);
  // Each screen has its own root; a new screen comes with a change of
  // sign-in state or view. Within a screen the observer sees every change.
  useEffect(() => observePopoverHeight(rootRef.current), [deps.authState, deps.view]);
  useFocusReload(deps.authState === true, latest);
  return rootRef;
}

/**
 * Every change the menu shows sends the complete state; the one-second tick
 * does not, because the menu shows no time. The end of a paused stopwatch's
 * day does: from then on the menu offers stop alone, as the page refuses a
 * resume of a stale stopwatch. While not signed in the menu offers no
 * projects and no entry.
 */
function useTrayFeed({ authState, t, sw, dayEnds, selectedProjectId, selected, projects, recents }: TraySyncDeps) {
  const labels = useMemo(() => trayLabels(t), [t]);
  const { startedAt, accumulatedMs, dayIso } = sw;
  useEffect(() => {
    const signedIn = authState === true;
    const running = signedIn ? runningInfo({ startedAt, accumulatedMs, dayIso }, selected, Date.now()) : null;
    void updateTray(signedIn ? recents : [], running, labels);
    // selectedProjectId, projects and dayEnds are listed for their own sake:
    // a new project list is a change even when the selected project is
    // unchanged, and the end of a day changes what the stopwatch allows.
  }, [authState, startedAt, accumulatedMs, dayIso, dayEnds, selectedProjectId, projects, recents, labels]);
}

function useTrayActions(latest: { readonly current: TraySyncDeps }) {
  useEffect(() => subscribeWhileMounted(() => onTrayAction((payload: TrayAction) => handleTrayAction(payload, latest.current))), [latest]);
}

/** A tray pick acts like its button, under the same conditions, whether or not the popover shows. */
function handleTrayAction(payload: unknown, deps: TraySyncDeps): void {
  const command = trayCommand(payload, {
    sw: deps.sw,
    submitting: deps.isSending(),
    projectIds: deps.projects.map((project) => project.id),
    now: Date.now(),
  });
  if (!command) return;
  if (command.kind === 'stop') deps.stopAndRegister();
  else if (command.kind === 'resume') deps.resume();
  else deps.startProject(deps.projects.find((project) => project.id === command.projectId)!);
}

/**
 * Escape hides the popover, but only when the picker's list is closed: with
 * the list open, the same key closes just the list. The handler keeps the
 * list state of the render in which the key arrived.
 */
function useEscapeHidesWindow(pickerOpen: boolean) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !pickerOpen) hideWindow();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [pickerOpen]);
}

/** Coming to the front refreshes the projects and today's entries; losing focus is the host's. */
function useFocusReload(signedIn: boolean, latest: { readonly current: TraySyncDeps }) {
  useEffect(() => {
    if (!signedIn) return;
    return subscribeWhileMounted(() =>
      onWindowFocusChanged((focused) => {
        if (!focused) return;
        latest.current.loadProjects();
        latest.current.loadToday();
      }),
    );
  }, [signedIn, latest]);
}

/**
 * Subscribes and gives the effect's clean-up. A subscription that resolves
 * only after the clean-up ran is undone as soon as it arrives; a failure to
 * subscribe (no shell) is ignored.
 */
function subscribeWhileMounted(subscribe: () => Promise<Unlisten>): () => void {
  let unlisten: Unlisten | null = null;
  let gone = false;
  subscribe().then(
    (off) => {
      if (gone) off();
      else unlisten = off;
    },
    () => undefined,
  );
  return () => {
    gone = true;
    unlisten?.();
  };
}

/**
 * Reports a screen root's height at once and on every resize, until the
 * screen is replaced and its observer disconnected.
 */
function observePopoverHeight(root: HTMLElement | null): (() => void) | undefined {
  if (!root) return undefined;
  const report = () => setPopoverHeight(Math.ceil(root.getBoundingClientRect().height));
  report();
  // Without an observer (a test DOM, say) the first measurement is all there is.
  if (typeof ResizeObserver === 'undefined') return undefined;
  const observer = new ResizeObserver(report);
  observer.observe(root);
  return () => observer.disconnect();
}
