import { describe, expect, it } from 'vitest';
import { sharedBrowser } from './browser';

const shared = sharedBrowser();

// Which column each token comes from, per appearance and platform.
const cases = [
  { colorScheme: 'light', platform: 'macos', tokens: { '--accent': '#0a84ff', '--text-1': 'rgba(0, 0, 0, .85)', '--rec': '#ff3b30' } },
  { colorScheme: 'dark', platform: 'macos', tokens: { '--accent': '#0a84ff', '--text-1': 'rgba(255, 255, 255, .92)', '--rec': '#ff453a' } },
  {
    colorScheme: 'light',
    platform: 'windows',
    tokens: { '--accent': '#0078d4', '--text-1': 'rgba(0, 0, 0, .85)', '--seg-track': 'rgba(118, 118, 128, .12)' },
  },
  {
    colorScheme: 'dark',
    platform: 'windows',
    tokens: {
      '--accent': '#4cc2ff',
      '--text-1': 'rgba(255, 255, 255, .92)',
      '--seg-thumb': 'rgba(120, 120, 128, .55)',
      '--field-shadow': 'none',
      '--on-accent': '#00243a',
      '--radius-control': '4px',
    },
  },
] as const;

describe('design tokens', () => {
  it.each(cases)('$colorScheme on $platform', async ({ colorScheme, platform, tokens }) => {
    const { context, page } = await shared.open({ colorScheme, query: `platform=${platform}` });
    await page.locator('main.popover').waitFor();
    const actual = await page.evaluate(
      (names) => Object.fromEntries(names.map((name) => [name, getComputedStyle(document.documentElement).getPropertyValue(name).trim()])),
      Object.keys(tokens),
    );
    expect(actual).toEqual(tokens);
    await context.close();
  });

  it('follows a change of appearance while the page is open', async () => {
    const { context, page } = await shared.open({ colorScheme: 'light' });
    const lightMark = page.locator('img.brand-mark.light');
    const darkMark = page.locator('img.brand-mark.dark');
    await lightMark.waitFor();
    expect([await lightMark.isVisible(), await darkMark.isVisible()]).toEqual([true, false]);
    await page.emulateMedia({ colorScheme: 'dark' });
    expect([await lightMark.isVisible(), await darkMark.isVisible()]).toEqual([false, true]);
    await context.close();
  });

  it('stops the recording dot pulsing when reduced motion is asked for', async () => {
    const { context, page } = await shared.open();
    await page.locator('main.popover').waitFor();
    const animationOf = () =>
      page.evaluate(() => {
        const dot = document.createElement('span');
        dot.className = 'rec';
        document.body.append(dot);
        const name = getComputedStyle(dot).animationName;
        dot.remove();
        return name;
      });
    expect(await animationOf()).toBe('recpulse');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect(await animationOf()).toBe('none');
    await context.close();
  });
});
