import { useCallback, useEffect, useMemo, useState } from 'react';
import type { Lang } from './messages';
import { clearStoredLang, detectLang, normalizeLang, readStoredLang, storeLang } from './lang';
import { makeTranslator, type Translator } from './translate';

export interface Language {
  lang: Lang;
  t: Translator;
  /** After a sign-in: the user's preference wins and is kept for later starts. */
  applyPreferredLang: (value: string | null | undefined) => void;
  /** When signed out: forget the stored choice and follow the browser again. */
  resetToDetected: () => void;
}

export function useLanguage(): Language {
  const [lang, setLang] = useState<Lang>(() => readStoredLang() ?? detectLang());
  const t = useMemo(() => makeTranslator(lang), [lang]);

  const applyPreferredLang = useCallback((value: string | null | undefined) => {
    if (typeof value !== 'string' || value === '') return;
    const next = normalizeLang(value);
    storeLang(next);
    setLang(next);
  }, []);

  const resetToDetected = useCallback(() => {
    clearStoredLang();
    setLang(detectLang());
  }, []);

  return { lang, t, applyPreferredLang, resetToDetected };
}

/** Keeps the document's `lang` attribute on the language in use. */
export function useDocumentLang(lang: Lang): void {
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
}
