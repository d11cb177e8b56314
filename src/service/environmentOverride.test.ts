import { afterEach, describe, expect, it, vi } from 'vitest';

// The environment table is fixed when the module loads, so each case loads it afresh.
async function loadEnvironments(mode: string, apiUrl?: string) {
  vi.resetModules();
  vi.stubEnv('MODE', mode);
  if (apiUrl !== undefined) vi.stubEnv('VITE_ZUNA_API_URL', apiUrl);
  return import('./environments');
}

afterEach(() => vi.unstubAllEnvs());

describe('development override of the API address', () => {
  it('points a development build at a local service', async () => {
    const { environments, defaultApiUrl, appUrlFor } = await loadEnvironments('development', 'http://127.0.0.1:8123/');
    expect(environments).toEqual([{ id: 'development', apiUrl: 'http://127.0.0.1:8123', appUrl: 'http://127.0.0.1:8123' }]);
    expect(defaultApiUrl).toBe('http://127.0.0.1:8123');
    expect(appUrlFor('http://127.0.0.1:8123/')).toBe('http://127.0.0.1:8123');
  });

  it.each([
    ['production', 'http://127.0.0.1:8123'],
    ['development', ''],
  ])('is ignored in mode %s with %j', async (mode, apiUrl) => {
    const { environments } = await loadEnvironments(mode, apiUrl);
    expect(environments.map((env) => env.id)).toEqual(['production']);
  });
});
