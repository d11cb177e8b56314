// The rules of finding, holding and installing an update, apart from the
// hooks that act on them.
import { failureText } from '../errors';
import type { MessageKey } from '../i18n';
import type { UpdateHandle } from '../shell/bridge';

export type InstallState = 'idle' | 'installing' | 'installed';

/** What happens to an installation: it starts, or the download and install ends. */
export type InstallEvent = 'start' | 'failed' | 'succeeded';

const transitions: Record<InstallState, Partial<Record<InstallEvent, InstallState>>> = {
  idle: { start: 'installing' },
  installing: { failed: 'idle', succeeded: 'installed' },
  // Nothing leads out: the new version only runs after a restart.
  installed: {},
};

/** The next install state; an event that does not apply leaves the state as it is. */
export function nextInstallState(state: InstallState, event: InstallEvent): InstallState {
  return transitions[state][event] ?? state;
}

/** Checks and installations only start while nothing is being installed. */
export const canStartUpdateWork = (state: InstallState): boolean => state === 'idle';

/**
 * The handle to release when `next` replaces `held`, or null. A handle is a
 * resource of the host named by its id: the same id is the same handle and
 * must stay open.
 */
export function handleToRelease(held: UpdateHandle | null, next: UpdateHandle | null): UpdateHandle | null {
  if (!held) return null;
  return next && next.rid === held.rid ? null : held;
}

// The host refuses to update an install that a package manager made with a
// text that begins so; it changes nothing then.
const packageInstallPattern = /^(error:\s*)?installed by a package manager/i;

/** The message of a failed installation: a package install is updated with its package manager. */
export function installFailureKey(failure: unknown): MessageKey {
  return packageInstallPattern.test(failureText(failure).trim())
    ? 'settings.updateByPackageManager'
    : 'settings.updateInstallFailed';
}
