import { useCallback, useEffect, useState } from 'react';
import type { Lang } from './i18n';

export interface Messages {
  successMessage: string | null;
  errorMessage: string | null;
  setSuccessMessage: (message: string | null) => void;
  setErrorMessage: (message: string | null) => void;
  clearMessages: () => void;
}

/** The success and error lines shared by the sign-in and main screens. */
export function useMessages(): Messages {
  const [successMessage, setSuccessMessage] = useState<string | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const clearMessages = useCallback(() => {
    setSuccessMessage(null);
    setErrorMessage(null);
  }, []);
  return { successMessage, errorMessage, setSuccessMessage, setErrorMessage, clearMessages };
}

/**
 * Messages are written in the language of their moment; a change of language
 * clears them rather than leave a line in the other language.
 */
export function useClearOnLanguageChange(lang: Lang, clear: () => void): void {
  useEffect(() => {
    clear();
  }, [lang, clear]);
}
