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
 * The stored list. A stored array is returned as it is, without looking at
 * its elements; anything else, or text that is not JSON, reads as empty.
 */
export function readRecents(): RecentProject[] {
  try {
    const parsed: unknown = JSON.parse(readStored(RECENTS_KEY) ?? '[]');
    return Array.isArray(parsed) ? (parsed as RecentProject[]) : [];
  } catch {
    return [];
  }
}

/**
 * Puts a project at the front of the list (only its id and current name),
 * drops its older occurrences and anything past the fifth, stores the list
 * and returns it. A list that cannot be stored is still returned, so the
 * tray keeps offering it for this session.
 */
export function pushRecent(project: RecentProject): RecentProject[] {
  const others = readRecents().filter((entry) => (entry as RecentProject | null)?.id !== project.id);
  const list = [{ id: project.id, name: project.name }, ...others].slice(0, MAX_RECENTS);
  writeStored(RECENTS_KEY, JSON.stringify(list));
  return list;
}
