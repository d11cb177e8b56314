import { describe, expect, it } from 'vitest';
import { appUrlFor, defaultApiUrl, deriveAppUrl, environments } from './environments';

describe('deriveAppUrl', () => {
  it.each([
    ['https://api.example.com', 'https://app.example.com'],
    ['  https://api.example.com/v1//  ', 'https://app.example.com/v1'],
    ['https://api.example.com:8443/base', 'https://app.example.com:8443/base'],
    ['http://api.localhost', 'http://localhost'],
    ['http://api.localhost:8000', 'http://localhost:8000'],
    ['http://api.zuna.local', 'http://zuna.local'],
    ['http://api.zuna.local:8080/', 'http://zuna.local:8080'],
    ['http://api.127.0.0.1.nip.io:9000', 'http://127.0.0.1.nip.io:9000'],
    ['https://zuna.example.com/', 'https://zuna.example.com'],
    ['https://API.example.com', 'https://API.example.com'],
    ['api.example.com/', 'api.example.com'],
    ['ftp://api.example.com', 'ftp://api.example.com'],
    ['http://127.0.0.1:8000', 'http://127.0.0.1:8000'],
    ['http://api.mylocalhost', 'http://app.mylocalhost'],
  ])('%j gives %j', (api, app) => {
    expect(deriveAppUrl(api)).toBe(app);
  });
});

describe('appUrlFor', () => {
  const { apiUrl, appUrl } = environments[0];

  it.each([apiUrl, `${apiUrl}/`, `  ${apiUrl}//  `])('gives the table entry for %j', (text) => {
    expect(appUrlFor(text)).toBe(appUrl);
  });

  it('derives the address of an API outside the table', () => {
    expect(appUrlFor(' https://api.other.example/ ')).toBe('https://app.other.example');
  });

  it('uses the first entry as the default API', () => {
    expect(defaultApiUrl).toBe(apiUrl);
    expect(apiUrl).toMatch(/^https:\/\/[^/]+$/);
  });
});
