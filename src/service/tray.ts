import { hasShell, invoke, listen, type Unlisten } from '../shell/bridge';
import type { RunningInfo, TrayAction, TrayLabels, TrayProject } from './types';

/** Sends the tray its menu content; a failure keeps the tray's old menu. */
export async function updateTray(
  projects: TrayProject[],
  running: RunningInfo | null,
  labels: TrayLabels,
): Promise<void> {
  if (!hasShell()) return;
  try {
    await invoke('update_tray', { projects, running, labels });
  } catch {
    /* the tray keeps its previous menu */
  }
}

/** Subscribes to the tray menu's picks; without the shell there are none. */
export async function onTrayAction(handler: (action: TrayAction) => void): Promise<Unlisten> {
  if (!hasShell()) return () => undefined;
  return listen<TrayAction>('tray-action', handler, null);
}

/** Sizes the popover window to the page's content; failures (and no shell) are ignored. */
export function setPopoverHeight(height: number): void {
  invoke('set_popover_height', { height }).catch(() => undefined);
}

/** Hides the popover window; failures (and no shell) are ignored. */
export function hideWindow(): void {
  invoke('hide_window').catch(() => undefined);
}
