// Numbers and dates follow the interface language: Dutch formatting for "nl",
// British English for everything else.
export type Lang = 'nl' | 'en';

export function localeFor(lang: string): string {
  return lang === 'nl' ? 'nl-NL' : 'en-GB';
}
