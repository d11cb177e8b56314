// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { detectLang, localeFor, makeTranslator, messagesEn, messagesNl, normalizeLang, readStoredLang, useLanguage } from '.';

const placeholdersOf = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('dictionaries', () => {
  it('hold the same 93 keys in the same order', () => {
    expect(Object.keys(messagesNl)).toHaveLength(93);
    expect(Object.keys(messagesEn)).toEqual(Object.keys(messagesNl));
  });

  it('use the same placeholders in both languages, from the known set', () => {
    const known = new Set(['version', 'id', 'text', 'hm', 'hours', 'date', 'count', 'project', 'detail']);
    for (const key of Object.keys(messagesNl) as Array<keyof typeof messagesNl>) {
      expect(placeholdersOf(messagesEn[key]), key).toEqual(placeholdersOf(messagesNl[key]));
      for (const name of placeholdersOf(messagesNl[key])) expect(known.has(name), `${key}: ${name}`).toBe(true);
    }
  });

  it('write ellipses, dashes and quotes as single typographic characters', () => {
    for (const text of [...Object.values(messagesNl), ...Object.values(messagesEn)]) {
      expect(text).not.toContain('...');
      expect(text).not.toMatch(/ - /);
    }
    expect(messagesEn['settings.updateUpToDate']).toBe('You’re on the latest version.');
    expect(messagesNl['msg.logged']).toBe('{hours} u geregistreerd op “{project}”.');
  });
});

describe('translator', () => {
  const nl = makeTranslator('nl');
  const en = makeTranslator('en');

  it.each([
    ['no values keep the placeholder', nl('today.total'), '{hours} u'],
    ['a missing value keeps its placeholder', nl('stale.book', { hours: 1 }), 'Boek op {date}'],
    ['a number is shown as its text', en('queue.pendingOne', { count: 1 }), '⏳ 1 entry waiting to sync.'],
    ['every placeholder is filled', en('msg.logged', { hours: '1.50', project: 'A' }), '1.50 h logged on “A”.'],
    ['values that look like placeholders are not filled again', nl('error.validation', { detail: '{detail}' }), 'Validatiefout: {detail}'],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toEqual(expected);
  });
});

describe('language rules', () => {
  it.each([
    ['NL-be', 'nl'],
    [' nl', 'nl'],
    ['nl_NL', 'nl'],
    ['Nederlands', 'en'],
    ['fr', 'en'],
    ['dutch', 'en'],
    ['', 'en'],
    [null, 'en'],
    [undefined, 'en'],
  ])('normalizeLang(%j) is %s', (value, expected) => {
    expect(normalizeLang(value)).toBe(expected);
  });

  it.each([
    [{ languages: ['de-DE', 'nl-NL', 'en'] }, 'nl'],
    [{ languages: ['fr'] }, 'en'],
    [{ languages: [] }, 'en'],
    [{ languages: [], language: 'NL' }, 'nl'],
    [{ language: 'en-US' }, 'en'],
    [undefined, 'en'],
  ])('detectLang(%j) is %s', (nav, expected) => {
    expect(detectLang(nav)).toBe(expected);
  });

  it.each([
    ['nl', 'nl-NL'],
    ['en', 'en-GB'],
    ['de', 'en-GB'],
  ])('localeFor(%s) is %s', (lang, locale) => {
    expect(localeFor(lang)).toBe(locale);
  });
});

describe('stored and preferred language', () => {
  afterEach(() => localStorage.clear());

  it('ignores a stored value other than nl or en', () => {
    localStorage.setItem('zuna-timer.lang', 'de');
    expect(readStoredLang()).toBeNull();
    const { result } = renderHook(() => useLanguage());
    expect(result.current.lang).toBe(detectLang());
  });

  it('starts in the stored language', () => {
    localStorage.setItem('zuna-timer.lang', 'nl');
    const { result } = renderHook(() => useLanguage());
    expect(result.current.lang).toBe('nl');
    expect(result.current.t('common.loading')).toBe('Laden…');
  });

  it('takes and stores a preferred language; null or empty change nothing', () => {
    localStorage.setItem('zuna-timer.lang', 'en');
    const { result } = renderHook(() => useLanguage());
    act(() => result.current.applyPreferredLang(null));
    act(() => result.current.applyPreferredLang(''));
    expect([result.current.lang, localStorage.getItem('zuna-timer.lang')]).toEqual(['en', 'en']);
    act(() => result.current.applyPreferredLang('NL-nl'));
    expect([result.current.lang, localStorage.getItem('zuna-timer.lang')]).toEqual(['nl', 'nl']);
  });

  it('forgets the stored language when reset to the detected one', () => {
    localStorage.setItem('zuna-timer.lang', 'nl');
    const { result } = renderHook(() => useLanguage());
    act(() => result.current.resetToDetected());
    expect(localStorage.getItem('zuna-timer.lang')).toBeNull();
    expect(result.current.lang).toBe(detectLang());
  });
});
