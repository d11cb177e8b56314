// The recently used projects, newest first, kept in local storage so that
// they survive restarts, sign-outs and a change of user.

import { readStored, writeStored } from '../storage';

export interface RecentProject {
  id: string;
  name: string;
}

export const RECENTS_KEY = 'zuna-timer.recents';
const MAX_RECENTS = 5;

/**
 * The stored list, read as carefully as the queue and the running record: it
 * goes to the tray as it is, and one element the host cannot read as a
 * project makes it refuse the whole menu. So only projects the menu can show
 * and start are kept: an object with a non-empty text id and a text name,
 * reduced to these two keys, each id once, at most five. Anything else, or
 * text that is not JSON, reads as nothing.
 */
export function readRecents(): RecentProject[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(readStored(RECENTS_KEY) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const showable = parsed.filter(isShowable);
  return showable
    .filter((project, index) => showable.findIndex((other) => other.id === project.id) === index)
    .slice(0, MAX_RECENTS)
    .map(({ id, name }) => ({ id, name }));
}

/**
 * Puts a project at the front of the list (only its id and current name),
 * drops its older occurrences and anything past the fifth, stores the list
 * and returns it. A list that cannot be stored is still returned, so the
 * tray keeps offering it for this session.
 */
export function pushRecent(project: RecentProject): RecentProject[] {
  const others = readRecents().filter((entry) => entry.id !== project.id);
  const list = [{ id: project.id, name: project.name }, ...others].slice(0, MAX_RECENTS);
  writeStored(RECENTS_KEY, JSON.stringify(list));
  return list;
}

function isShowable(value: unknown): value is RecentProject {
  if (typeof value !== 'object' || value === null) return false;
  const { id, name } = value as Record<string, unknown>;
  return isSendableText(id) && id !== '' && isSendableText(name);
}

// Local storage keeps any string, also half of a UTF-16 pair; such text
// cannot be written as JSON that the host reads.
function isSendableText(value: unknown): value is string {
  return typeof value === 'string' && !/[\uD800-\uDFFF]/u.test(value);
}
