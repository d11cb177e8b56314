// The service environments this build accepts. Production values are the
// defaults; a development build (vite --mode development) may point the page at
// a local service with VITE_ZUNA_API_URL (and optionally VITE_ZUNA_APP_URL).

export interface Environment {
  id: string;
  apiUrl: string;
  appUrl: string;
}

const PRODUCTION_API_URL = 'https://api.zunaworks.app';
const PRODUCTION_APP_URL = 'https://app.zunaworks.app';

/** Trims the text and removes every trailing "/". */
export function trimBaseUrl(text: string): string {
  return text.trim().replace(/\/+$/, '');
}

const addressPattern = /^(https?:\/\/)([^/]+)(.*)$/;
const localHostPattern = /(^|\.)localhost(:\d+)?$|\.local(:\d+)?$/;

/** The web application's address for an API address on an "api." host. */
export function deriveAppUrl(text: string): string {
  const url = trimBaseUrl(text);
  const match = addressPattern.exec(url);
  if (!match) return url;
  const [, scheme, host, rest] = match;
  if (!host.startsWith('api.')) return url;
  const restHost = host.slice(4);
  const local = localHostPattern.test(host) || host.includes('127.0.0.1');
  return scheme + (local ? restHost : `app.${restHost}`) + rest;
}

function developmentOverride(): Environment | null {
  if (import.meta.env.MODE !== 'development') return null;
  const apiUrl = import.meta.env.VITE_ZUNA_API_URL;
  if (!apiUrl) return null;
  const appUrl = import.meta.env.VITE_ZUNA_APP_URL || deriveAppUrl(apiUrl);
  return { id: 'development', apiUrl: trimBaseUrl(apiUrl), appUrl: trimBaseUrl(appUrl) };
}

export const environments: readonly Environment[] = [
  developmentOverride() ?? { id: 'production', apiUrl: PRODUCTION_API_URL, appUrl: PRODUCTION_APP_URL },
];

export const defaultApiUrl = environments[0].apiUrl;

/** The base URLs sent with the start-up sign-in check, in table order. */
export const allowedBaseUrls = (): string[] => environments.map((env) => env.apiUrl);

export function appUrlFor(apiUrl: string): string {
  const url = trimBaseUrl(apiUrl);
  return environments.find((env) => env.apiUrl === url)?.appUrl ?? deriveAppUrl(url);
}
