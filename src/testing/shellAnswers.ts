// The host's answers to the page's shell operations that tests do not look
// at: event subscriptions (kept, so a test can deliver events), the version,
// launch at login and the update check. Shared by the stand-in hosts of the
// page's unit tests and of the browser tests.

export interface Subscription {
  event: string;
  /** The listener id the page chose. */
  handler: number;
}

type Answer = (args: Record<string, unknown>) => unknown;

export function shellOperationAnswers(subscriptions: Subscription[]): Record<string, Answer> {
  return {
    'plugin:event|listen': ({ event, handler }) => {
      subscriptions.push({ event: event as string, handler: handler as number });
      return subscriptions.length;
    },
    'plugin:event|unlisten': () => null,
    'plugin:app|version': () => '1.0.2',
    'plugin:autostart|is_enabled': () => false,
    'plugin:updater|check': () => null,
  };
}
