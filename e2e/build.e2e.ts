import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DIST_DIR } from './browser';

describe('production build', () => {
  const html = readFileSync(join(DIST_DIR, 'index.html'), 'utf8');
  const assets = readdirSync(join(DIST_DIR, 'assets'));

  it('writes one script and one style sheet with content-hash names', () => {
    expect(assets.filter((name) => name.endsWith('.js'))).toEqual([expect.stringMatching(/^\w+-[\w-]{8,}\.js$/)]);
    expect(assets.filter((name) => name.endsWith('.css'))).toEqual([expect.stringMatching(/^\w+-[\w-]{8,}\.css$/)]);
  });

  it('refers to both from index.html, cross-origin anonymous, with no inline code', () => {
    const script = assets.find((name) => name.endsWith('.js'));
    const sheet = assets.find((name) => name.endsWith('.css'));
    expect(html).toContain(`<script type="module" crossorigin src="/assets/${script}"></script>`);
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="/assets/${sheet}">`);
    expect(html.match(/<script/g)).toHaveLength(1);
    expect(html).not.toMatch(/\son[a-z]+=/i);
    expect(html).not.toMatch(/<style/i);
  });

  it('keeps the page document as the host expects it', () => {
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toContain('<link rel="icon" type="image/svg+xml" href="/zuna-mark.svg" />');
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(readdirSync(DIST_DIR).sort()).toEqual(['assets', 'index.html', 'zuna-mark-dark.svg', 'zuna-mark.svg']);
  });
});
