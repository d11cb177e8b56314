// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { allowsContextMenu, detectPlatform } from './platform';

const mac = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15';
const windows = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)';
const linux = 'Mozilla/5.0 (X11; Linux x86_64)';

describe('detectPlatform', () => {
  it.each([
    ['?platform=windows', mac, 'windows'],
    ['?platform=macos', windows, 'macos'],
    ['?platform=Windows', mac, 'macos'],
    ['?platform=linux', windows, 'windows'],
    ['', windows, 'windows'],
    ['', 'something Win32', 'windows'],
    ['', mac, 'macos'],
    ['', linux, 'other'],
    ['', 'windows lower-case', 'other'],
    ['?x=1&platform=macos', linux, 'macos'],
  ])('query %j with %j gives %s', (search, userAgent, expected) => {
    expect(detectPlatform(search, userAgent)).toBe(expected);
  });
});

describe('allowsContextMenu', () => {
  document.body.innerHTML = `
    <label id="field"><span id="caption">E-mail</span><input id="input" /></label>
    <textarea id="area"></textarea><button id="button"><b id="inside">Go</b></button><p id="text">Hi</p>`;
  const byId = (id: string) => document.getElementById(id);

  it.each([
    ['input', true],
    ['area', true],
    ['button', false],
    ['inside', false],
    ['text', false],
    ['caption', false],
  ])('on #%s: %s', (id, allowed) => {
    expect(allowsContextMenu(byId(id))).toBe(allowed);
  });

  it('treats a missing target as outside', () => {
    expect(allowsContextMenu(null)).toBe(false);
  });
});
