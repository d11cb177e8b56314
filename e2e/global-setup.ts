// The browser tests run the built page. Build it when dist/ is missing or
// older than any source, so a test never runs yesterday's page.
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const sources = ['src', 'public', 'index.html', 'vite.config.ts', 'package.json'];

function newestChange(path: string): number {
  const info = statSync(path);
  if (!info.isDirectory()) return info.mtimeMs;
  return readdirSync(path).reduce((newest, name) => Math.max(newest, newestChange(join(path, name))), info.mtimeMs);
}

export default function setup(): void {
  const built = join(root, 'dist', 'index.html');
  const stale =
    !existsSync(built) ||
    sources.some((source) => existsSync(join(root, source)) && newestChange(join(root, source)) > statSync(built).mtimeMs);
  if (!stale) return;
  // The test runner sets NODE_ENV=test, which would build React's development bundle.
  const env = { ...process.env, NODE_ENV: 'production' };
  execFileSync('npm', ['run', '--silent', 'build'], { cwd: root, stdio: 'inherit', env });
}
