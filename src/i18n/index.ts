export { messages, messagesEn, messagesNl, type Dictionary, type Lang, type MessageKey } from './messages';
export { makeTranslator, fillPlaceholders, type TextValues, type Translator } from './translate';
export { clearStoredLang, detectLang, localeFor, normalizeLang, readStoredLang, storeLang } from './lang';
export { useDocumentLang, useLanguage, type Language } from './useLanguage';
