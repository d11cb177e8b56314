// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Lang } from './i18n';
import { useClearOnLanguageChange, useMessages } from './messages';

describe('messages and the language', () => {
  it('keep their lines while the language stays and clear them when it changes', () => {
    const { result, rerender } = renderHook(
      ({ lang }: { lang: Lang }) => {
        const messages = useMessages();
        useClearOnLanguageChange(lang, messages.clearMessages);
        return messages;
      },
      { initialProps: { lang: 'en' } },
    );
    act(() => {
      result.current.setSuccessMessage('logged');
      result.current.setErrorMessage('Not signed in.');
    });
    rerender({ lang: 'en' });
    expect([result.current.successMessage, result.current.errorMessage]).toEqual(['logged', 'Not signed in.']);
    rerender({ lang: 'nl' });
    expect([result.current.successMessage, result.current.errorMessage]).toEqual([null, null]);
  });
});
