// A stand-in for the native host in the browser: the page gets a shell object
// whose commands travel as real fetch requests (so going offline fails them
// the way a dropped connection would), answered here by a small simulated
// service that keeps entries by their idempotency key, as the real one does.
import type { BrowserContext, Page, Route } from 'playwright-core';
import { shellOperationAnswers, type Subscription } from '../src/testing/shellAnswers';

/** Where the shell object sends commands; tests answer it with a route. */
export const BRIDGE = 'http://ipc.localhost';

export const USER_ID = 'user-1';
export const PROJECTS = [
  { id: 'p-timer', company_id: 'c-1', company_name: 'Zuna Works', name: 'Zuna Timer', color: '#2563EB', default_description: 'Development' },
  { id: 'p-tools', company_id: 'c-1', company_name: 'Zuna Works', name: 'Interne tooling', color: '#16A34A' },
];

export interface CreatedEntry {
  id: string;
  client_uuid: string;
  date: string;
  hours: number;
  start_time?: string;
  end_time?: string;
  project_id: string;
  user_id: string;
}

export interface FakeHost {
  /** Entries stored, one per client_uuid however often it was posted. */
  stored: CreatedEntry[];
  /** The name of every command that reached the host, in order. */
  commands: string[];
  /** Every create request that reached the service, in order. */
  posts: Array<Record<string, unknown>>;
  /** The arguments of every update_tray call. */
  trayUpdates: Array<{ projects: unknown[]; running: unknown; labels: Record<string, string> }>;
  heights: number[];
  hides: number;
  signedIn: boolean;
  /** Answer create requests with this failure text. */
  refuseCreate: string | null;
  /** With refuseCreate: store the entry first, as when a reply is lost on its way back. */
  storeBeforeRefusing: boolean;
  /** Makes the bridge unreachable (failed fetches) and tells the browser it is offline. */
  setOffline(offline: boolean): Promise<void>;
  /** Delivers a host event to the page's listeners of that name. */
  emit(page: Page, event: string, payload: unknown): Promise<void>;
}

type Handler = (args: Record<string, unknown>) => unknown;

/** Installs the shell object before the page's scripts run and answers its commands. */
export async function installFakeHost(context: BrowserContext, options: { signedIn?: boolean } = {}): Promise<FakeHost> {
  let offline = false;
  const listeners: Subscription[] = [];
  const host: FakeHost = {
    stored: [],
    commands: [],
    posts: [],
    trayUpdates: [],
    heights: [],
    hides: 0,
    signedIn: options.signedIn ?? false,
    refuseCreate: null,
    storeBeforeRefusing: false,
    async setOffline(value) {
      offline = value;
      await context.setOffline(value);
    },
    async emit(page, event, payload) {
      const handlers = listeners.filter((l) => l.event === event).map((l) => l.handler);
      await page.evaluate(
        ({ handlers, event, payload }) => {
          const shell = window.__ZUNA_SHELL__!;
          for (const id of handlers) shell.dispatch!(id, { event, id: 1, payload });
        },
        { handlers, event, payload },
      );
    },
  };

  const requireSignIn = () => {
    if (!host.signedIn) throw 'niet ingelogd — geen token in de keychain';
  };
  const handlers: Record<string, Handler> = {
    zuna_is_authenticated: () => host.signedIn,
    zuna_login: () => {
      host.signedIn = true;
      return { requires_2fa: false, preferred_lang: 'en', user_id: USER_ID };
    },
    zuna_logout: () => {
      host.signedIn = false;
      return null;
    },
    zuna_list_projects: () => {
      requireSignIn();
      return PROJECTS;
    },
    zuna_create_time_entry: ({ input }) => createEntry(host, requireSignIn, input as Record<string, unknown>),
    zuna_list_entries_for_date: ({ date }) => {
      requireSignIn();
      return host.stored.filter((entry) => entry.date === date).map((entry) => ({ ...entry, billable: true, company_id: 'c-1' }));
    },
    update_tray: (args) => {
      host.trayUpdates.push(args as FakeHost['trayUpdates'][number]);
      return null;
    },
    set_popover_height: ({ height }) => {
      host.heights.push(height as number);
      return null;
    },
    hide_window: () => {
      host.hides += 1;
      return null;
    },
    ...shellOperationAnswers(listeners),
  };

  await context.route(`${BRIDGE}/**`, (route) => answer(route, host, handlers, () => offline));
  await installShellObject(context);
  return host;
}

/**
 * The shell object the host would inject: each command is a POST of its
 * arguments to the bridge, resolving with the JSON reply or rejecting with
 * the failure text; a failed fetch rejects as a dropped connection does.
 * The page's `__invoked` lists the commands in the order the page issued them.
 */
export async function installShellObject(context: BrowserContext): Promise<void> {
  await context.addInitScript((bridge) => {
    const invoked: string[] = [];
    (window as unknown as { __invoked: string[] }).__invoked = invoked;
    window.__ZUNA_SHELL__ = {
      invoke: async (command: string, args: Record<string, unknown>) => {
        invoked.push(command);
        const reply = await fetch(`${bridge}/${encodeURIComponent(command)}`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify(args ?? {}),
        });
        const body = await reply.json();
        if (reply.ok) return body;
        throw body;
      },
    };
  }, BRIDGE);
}

function createEntry(host: FakeHost, requireSignIn: () => void, input: Record<string, unknown>): CreatedEntry {
  requireSignIn();
  host.posts.push(input);
  if (host.refuseCreate && !host.storeBeforeRefusing) throw host.refuseCreate;
  const entry = storeOnce(host, input);
  if (host.refuseCreate) throw host.refuseCreate;
  return entry;
}

/** The service's idempotency: a known client_uuid gives back the entry stored the first time. */
function storeOnce(host: FakeHost, input: Record<string, unknown>): CreatedEntry {
  const existing = host.stored.find((entry) => entry.client_uuid === input.client_uuid);
  if (existing) return existing;
  const entry = { ...(input as unknown as CreatedEntry), id: `e-${host.stored.length + 1}`, user_id: USER_ID };
  host.stored.push(entry);
  return entry;
}

export const corsHeaders = {
  'access-control-allow-origin': '*',
  'access-control-allow-methods': 'POST',
  'access-control-allow-headers': 'content-type',
};

async function answer(route: Route, host: FakeHost, handlers: Record<string, Handler>, offline: () => boolean): Promise<void> {
  if (offline()) return route.abort('internetdisconnected');
  const request = route.request();
  if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: corsHeaders });
  const command = decodeURIComponent(new URL(request.url()).pathname.slice(1));
  host.commands.push(command);
  const handler = handlers[command];
  let status = 200;
  let body: unknown;
  try {
    if (!handler) throw `unknown command ${command}`;
    body = handler(JSON.parse(request.postData() ?? '{}'));
  } catch (failure) {
    status = 400;
    body = String(failure);
  }
  await route.fulfill({ status, headers: corsHeaders, contentType: 'application/json', body: JSON.stringify(body) });
}
