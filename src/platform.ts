export type Platform = 'windows' | 'macos' | 'other';

/** The platform the style sheet adapts to: the `platform` query wins, then the user agent. */
export function detectPlatform(search: string, userAgent: string): Platform {
  const requested = new URLSearchParams(search).get('platform');
  if (requested === 'windows' || requested === 'macos') return requested;
  if (/Windows|Win32|Win64/.test(userAgent)) return 'windows';
  if (/Mac|Macintosh|Mac OS X/.test(userAgent)) return 'macos';
  return 'other';
}

/** The web view's own context menu belongs in text fields only. */
export function allowsContextMenu(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('input, textarea') !== null;
}

export function installContextMenuRule(doc: Document): void {
  doc.addEventListener('contextmenu', (event) => {
    if (!allowsContextMenu(event.target)) event.preventDefault();
  });
}

/**
 * Marks the root element (`data-hidden`) while the page is not shown, as when
 * the host has hidden the popover window, so that the style sheet can stop
 * animations nobody sees.
 */
export function installHiddenMark(doc: Document): void {
  const mark = () => doc.documentElement.toggleAttribute('data-hidden', doc.visibilityState === 'hidden');
  mark();
  doc.addEventListener('visibilitychange', mark);
}
