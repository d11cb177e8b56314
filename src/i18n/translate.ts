import { messages, type Lang, type MessageKey } from './messages';

export type TextValues = Record<string, string | number>;
export type Translator = (key: MessageKey, values?: TextValues) => string;

const placeholder = /\{(\w+)\}/g;

// Without values a text is returned as written, braces and all; with values
// only the named placeholders are filled and unknown ones stay visible.
export function fillPlaceholders(text: string, values?: TextValues): string {
  if (!values) return text;
  return text.replace(placeholder, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

export function makeTranslator(lang: Lang): Translator {
  const dictionary = messages[lang];
  return (key, values) => fillPlaceholders(dictionary[key], values);
}
