import type { MessageKey, Translator } from './i18n';

// The host reports every failure as a fixed Dutch text; these rules read those
// texts, so their fixed pieces are part of the contract with the host.

const networkPattern = /netwerkfout|network|failed to fetch|kon geen verbinding|timed out|timeout|offline/i;
const authLostPattern = /^(error:\s*)?(ongeldig of verlopen token|niet ingelogd)/i;

export function isNetworkError(text: string): boolean {
  return networkPattern.test(text);
}

export function isAuthLost(text: string): boolean {
  return authLostPattern.test(text.trim());
}

/** The `message` of a JSON error body, or the text itself. */
export function jsonMessage(text: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return text;
  }
  if (typeof parsed === 'object' && parsed !== null && 'message' in parsed) {
    const message = (parsed as { message: unknown }).message;
    if (typeof message === 'string' && message.trim() !== '') return message;
  }
  return text;
}

const SUMMARY_LIMIT = 160;
const htmlPattern = /^<!doctype|^<html|<\/[a-z]+>/i;

/** A short, safe form of a reply body: never an HTML page, never very long. */
export function summarizeBody(body: string): string {
  const trimmed = body.trim();
  if (trimmed === '') return '';
  const message = jsonMessage(trimmed);
  if (message !== trimmed) return message;
  if (htmlPattern.test(trimmed)) return '';
  return trimmed.length > SUMMARY_LIMIT ? `${trimmed.slice(0, SUMMARY_LIMIT)}…` : trimmed;
}

type Detail = 'none' | 'rest' | 'json' | 'unexpected';

interface Rule {
  matches: RegExp;
  key: MessageKey;
  detail: Detail;
}

// Order matters: the first rule that holds wins. Rules anchored with ^ take
// the matched prefix off before the detail is read.
const rules: readonly Rule[] = [
  { matches: /niet ingelogd/i, key: 'error.notAuthenticated', detail: 'none' },
  { matches: /^ongeldig of verlopen token/i, key: 'error.unauthorized', detail: 'none' },
  { matches: /^ongeldige inloggegevens/i, key: 'error.invalidCredentials', detail: 'none' },
  { matches: /^te veel pogingen/i, key: 'error.rateLimited', detail: 'none' },
  { matches: /^geweigerd:/i, key: 'error.forbidden', detail: 'json' },
  { matches: /geen actieve login-sessie/i, key: 'error.noLoginSession', detail: 'none' },
  { matches: /^netwerkfout:/i, key: 'error.network', detail: 'rest' },
  { matches: /^validatiefout:/i, key: 'error.validation', detail: 'json' },
  { matches: /^keychain-fout:/i, key: 'error.keychain', detail: 'rest' },
  { matches: /^onverwachte API-respons/i, key: 'error.unexpected', detail: 'unexpected' },
];

const unexpectedPattern = /^onverwachte API-respons \((\d{3})\):\s*([\s\S]*)$/i;

function unexpectedDetail(cleaned: string): string {
  const match = unexpectedPattern.exec(cleaned);
  const status = match ? match[1] : '?';
  const summary = summarizeBody(match ? match[2] : '');
  return summary ? `${status}: ${summary}` : status;
}

function detailFor(rule: Rule, cleaned: string): string {
  const rest = rule.matches.source.startsWith('^') ? cleaned.replace(rule.matches, '').trim() : cleaned;
  switch (rule.detail) {
    case 'none':
      return '';
    case 'rest':
      return rest;
    case 'json':
      return jsonMessage(rest);
    case 'unexpected':
      return unexpectedDetail(cleaned);
  }
}

/** The message to show for a failure text, in the language of `t`. */
export function describeError(text: string, t: Translator): string {
  const cleaned = text.replace(/^Error:\s*/i, '').trim();
  const rule = rules.find((candidate) => candidate.matches.test(cleaned));
  if (!rule) return cleaned;
  if (rule.detail === 'none') return t(rule.key);
  return t(rule.key, { detail: detailFor(rule, cleaned) });
}

/** What a failure reads as: hosts reject with text, the simulated service with errors. */
export function failureText(failure: unknown): string {
  return String(failure);
}

export interface ShowErrorSteps {
  t: Translator;
  setError: (message: string) => void;
  signOut: () => unknown;
}

/** Shows a failure; a lost session also signs out, after the message is set. */
export function showError(failure: unknown, { t, setError, signOut }: ShowErrorSteps): void {
  const text = failureText(failure);
  setError(describeError(text, t));
  if (isAuthLost(text)) void signOut();
}
