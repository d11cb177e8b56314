// Local storage as the page uses it: a value that cannot be read counts as
// nothing stored, and a write or removal that the browser refuses (private
// mode, full quota) is dropped; callers decide what nothing stored means.

export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* dropped: see above */
  }
}

export function removeStored(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    /* dropped: see above */
  }
}
