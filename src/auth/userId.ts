import { readStored, removeStored, writeStored } from '../storage';

// The signed-in user's id as the service gave it at sign-in. Today's list
// and the running record use it to tell this user's data from another's.

const USER_ID_KEY = 'zuna-timer.user-id';

export function storedUserId(): string | null {
  return readStored(USER_ID_KEY) || null;
}

export function saveUserId(id: string | null | undefined): void {
  if (typeof id === 'string' && id !== '') writeStored(USER_ID_KEY, id);
  else removeUserId();
}

export function removeUserId(): void {
  removeStored(USER_ID_KEY);
}
