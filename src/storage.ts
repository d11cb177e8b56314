// Local storage as the page uses it: a value that cannot be read counts as
// nothing stored, and a write or removal that the browser refuses (private
// mode, full quota) does not throw; callers decide what nothing stored means
// and whether a refused write matters.

export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Gives false when the browser refused to store the value. */
export function writeStored(key: string, value: string): boolean {
  try {
    localStorage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStored(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    /* dropped: see above */
  }
}
