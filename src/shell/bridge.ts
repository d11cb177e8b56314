// The one module that touches the shell object the host injects before the
// page runs. Everything else asks this module for commands, events, window
// focus and plugin operations, so the page also runs in an ordinary browser,
// where every shell operation simply fails.

export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

type EventCallback = (event: ShellEvent) => void;
type ListenerTable = Map<number, EventCallback> | Record<string, EventCallback>;

interface ShellObject {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Called by the host with a listener id the page chose when it subscribed. */
  dispatch?: (listenerId: number, event: ShellEvent) => void;
  /** The page's listeners, keyed by listener id. */
  listeners?: ListenerTable;
}

declare global {
  interface Window {
    __ZUNA_SHELL__?: ShellObject;
  }
}

export type Unlisten = () => void;

/** The window label the host gives the popover. */
export const MAIN_WINDOW = 'main';

function shell(): ShellObject | undefined {
  return typeof window === 'undefined' ? undefined : window.__ZUNA_SHELL__;
}

export function hasShell(): boolean {
  return shell() !== undefined;
}

/**
 * Invokes a program command or a plugin operation (`plugin:NAME|OPERATION`).
 * The host rejects with its failure text; without the shell the call rejects
 * with an Error.
 */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const target = shell();
  if (!target) return Promise.reject(new Error(`no shell for ${command}`));
  try {
    return target.invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

function listenerTable(target: ShellObject): ListenerTable {
  if (!target.listeners) target.listeners = new Map();
  if (typeof target.dispatch !== 'function') {
    target.dispatch = (listenerId, event) => findListener(target, listenerId)?.(event);
  }
  return target.listeners;
}

function findListener(target: ShellObject, listenerId: number): EventCallback | undefined {
  const table = target.listeners;
  if (!table) return undefined;
  return table instanceof Map ? table.get(listenerId) : table[String(listenerId)];
}

function setListener(table: ListenerTable, listenerId: number, callback: EventCallback | undefined) {
  if (table instanceof Map) {
    if (callback) table.set(listenerId, callback);
    else table.delete(listenerId);
  } else if (callback) {
    table[String(listenerId)] = callback;
  } else {
    delete table[String(listenerId)];
  }
}

let nextListenerId = 1;

/**
 * Subscribes to a host event. `target` is a window label, or null for events
 * sent to every listener of that name. Resolves with the unsubscribe
 * operation once the host has accepted the subscription.
 */
export async function listen<T>(
  event: string,
  handler: (payload: T) => void,
  target: string | null = null,
): Promise<Unlisten> {
  const host = shell();
  if (!host) throw new Error(`no shell to listen for ${event}`);
  const table = listenerTable(host);
  const listenerId = nextListenerId++;
  setListener(table, listenerId, (message) => handler(message.payload as T));
  let eventId: unknown;
  try {
    eventId = await invoke('plugin:event|listen', { event, target, handler: listenerId });
  } catch (error) {
    setListener(table, listenerId, undefined);
    throw error;
  }
  return () => {
    setListener(table, listenerId, undefined);
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

/** Focus gained (true) or lost (false) by the popover window. */
export async function onWindowFocusChanged(handler: (focused: boolean) => void): Promise<Unlisten> {
  const offFocus = await listen('window:focus', () => handler(true), MAIN_WINDOW);
  try {
    const offBlur = await listen('window:blur', () => handler(false), MAIN_WINDOW);
    return () => {
      offFocus();
      offBlur();
    };
  } catch (error) {
    offFocus();
    throw error;
  }
}

// Plugin operations the page calls directly.

export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export const appVersion = () => invoke<string>('plugin:app|version');
export const isLaunchAtLoginEnabled = () => invoke<boolean>('plugin:autostart|is_enabled');
export const enableLaunchAtLogin = () => invoke<null>('plugin:autostart|enable');
export const disableLaunchAtLogin = () => invoke<null>('plugin:autostart|disable');
export const checkForUpdate = () => invoke<UpdateHandle | null>('plugin:updater|check');
/** Progress arrives under a listener id the page does not read; 0 names none. */
export const downloadAndInstall = (rid: number) =>
  invoke<null>('plugin:updater|download_and_install', { rid, onEvent: 0 });
export const releaseResource = (rid: number) => invoke<null>('plugin:resources|close', { rid });
export const restartApp = () => invoke<null>('plugin:process|restart');
export const openUrl = (url: string) => invoke<null>('plugin:opener|open_url', { url });
