import { readStored, removeStored, writeStored } from '../storage';
import type { Lang } from './messages';

const LANG_KEY = 'zuna-timer.lang';

export function normalizeLang(value: string | null | undefined): Lang {
  if (value == null) return 'en';
  return value.trim().slice(0, 2).toLowerCase() === 'nl' ? 'nl' : 'en';
}

interface BrowserLanguages {
  languages?: readonly string[];
  language?: string;
}

function preferredLanguages(nav: BrowserLanguages | undefined): readonly string[] {
  if (!nav) return [];
  if (nav.languages && nav.languages.length > 0) return nav.languages;
  return nav.language ? [nav.language] : [];
}

export function detectLang(
  nav: BrowserLanguages | undefined = typeof navigator === 'undefined' ? undefined : navigator,
): Lang {
  for (const entry of preferredLanguages(nav)) {
    const code = entry.slice(0, 2).toLowerCase();
    if (code === 'nl' || code === 'en') return code;
  }
  return 'en';
}

export function localeFor(lang: string): string {
  return lang === 'nl' ? 'nl-NL' : 'en-GB';
}

export function readStoredLang(): Lang | null {
  const stored = readStored(LANG_KEY);
  return stored === 'nl' || stored === 'en' ? stored : null;
}

export const storeLang = (lang: Lang): void => {
  writeStored(LANG_KEY, lang);
};

export const clearStoredLang = (): void => removeStored(LANG_KEY);
