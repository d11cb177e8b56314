// The settings view through the development host: launch at login switches a
// real autostart entry in a temporary home, and the updater finds, refuses
// and installs releases signed by this run's key from a release server on
// loopback, into a temporary install folder among a user's files.
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium } from './browser';
import { buildDevhost, freePort, startDevhost, startFakeService, type Running } from './devhost';
import { serveReleases, SigningKey, type ReleaseServer } from './release';

// An install folder's marker records the files the install put there; a
// release archive holds them with their marker in its folder "zuna-timer".
const MARKER = '.zuna-timer-install';
const record = (files: Record<string, string>, extra = '') =>
  `app.zunaworks.timer\n${Object.keys(files).map((name) => `file ${name}\n`).join('')}${extra}`;
const release = (version: string, files: Record<string, string>) => ({
  version,
  files: Object.fromEntries(
    [...Object.entries(files), [MARKER, record(files)]].map(([name, text]) => [`zuna-timer/${name}`, text]),
  ),
});
const INSTALLED = { 'zuna-timer': 'the installed build\n' };
const NEWER_FILES = { 'zuna-timer': 'the new build\n' };
const NEWER = release('1.1.0', NEWER_FILES);
// The running host is 1.0.2: a manifest naming it offers nothing.
const SAME = release('1.0.2', { 'zuna-timer': 'the same build\n' });

/** What users keep in and beside an install: a document and a sub-folder with a link and modes. */
function writeUserFiles(folder: string) {
  mkdirSync(join(folder, 'notes', 'private'), { recursive: true, mode: 0o700 });
  writeFileSync(join(folder, 'document.txt'), "a user's document\n");
  writeFileSync(join(folder, 'notes', 'todo.md'), '- book the hours\n', { mode: 0o400 });
  writeFileSync(join(folder, 'notes', 'private', 'key'), 'secret\n', { mode: 0o600 });
  symlinkSync('../document.txt', join(folder, 'notes', 'document-link'));
}

/** Every file, link and folder under `folder` (but the host's own settings) with its mode and content. */
function snapshot(folder: string, under = ''): Record<string, string> {
  const found: Record<string, string> = {};
  for (const name of readdirSync(join(folder, under))) {
    const path = join(under, name);
    if (path === '.config') continue;
    const status = lstatSync(join(folder, path));
    const mode = status.mode.toString(8);
    if (status.isSymbolicLink()) found[path] = `${mode} -> ${readlinkSync(join(folder, path))}`;
    else if (status.isDirectory()) Object.assign(found, { [path]: `${mode} folder` }, snapshot(folder, path));
    else found[path] = `${mode} ${readFileSync(join(folder, path), 'utf8')}`;
  }
  return found;
}

let home: string;
let apiUrl: string;
let installDir: string;
let releases: ReleaseServer;
let service: Running | undefined;
let host: Running | undefined;
let browser: Browser | undefined;
let context: BrowserContext;
let page: Page;

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), 'zuna-devhost-home-'));
  installDir = join(home, 'install');
  mkdirSync(installDir);
  writeFileSync(join(installDir, 'zuna-timer'), INSTALLED['zuna-timer']);
  writeFileSync(join(installDir, MARKER), record(INSTALLED));
  writeUserFiles(installDir);
  writeUserFiles(home);
  const key = new SigningKey();
  releases = await serveReleases(key);
  releases.publish(NEWER);
  const servicePort = await freePort();
  apiUrl = `http://127.0.0.1:${servicePort}`;
  await buildDevhost({
    apiUrl,
    updaterEndpoint: releases.manifestUrl,
    updaterPublicKey: key.publicKeyFileBase64(),
    installDir,
  });
  service = await startFakeService(servicePort);
  host = await startDevhost(home);
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 360, height: 640 }, locale: 'nl-NL' });
  page = await context.newPage();
  await page.goto(host.url);
}, 20 * 60_000);

afterAll(async () => {
  await browser?.close();
  await host?.stop();
  await service?.stop();
  await releases?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

const available = (version: string) => page.getByText(`Versie ${version} is beschikbaar.`);
const checkButton = () => page.getByRole('button', { name: 'Controleren op updates' });
const autostartBox = () => page.getByRole('checkbox', { name: 'Starten bij inloggen' });

/** The autostart entries in the temporary home, wherever the host keeps them. */
function autostartEntries(folder = join(home, '.config')): string[] {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return autostartEntries(path);
    return entry.name.endsWith('.desktop') ? [path] : [];
  });
}

async function toScreen(name: 'settings' | 'main') {
  const button = name === 'settings' ? 'Instellingen' : '← Terug';
  await page.getByRole('button', { name: button, exact: true }).click();
  const sign = name === 'settings' ? 'Openen in Zuna ↗' : 'uitloggen';
  await page.getByRole('button', { name: sign, exact: true }).waitFor();
}

describe('settings through the development host', () => {
  it('announces the update the silent check found on the main screen after sign-in', async () => {
    await page.locator('input[name="username"]').fill('demo@zuna.test');
    await page.locator('input[name="password"]').fill('demo-password');
    await page.locator('form.login-form button[type="submit"]').click();
    await page.getByRole('button', { name: 'uitloggen', exact: true }).waitFor();
    await available('1.1.0').waitFor();
    expect(await page.getByRole('button', { name: 'Nu installeren' }).count()).toBe(1);
  });

  it('shows the version, the connected service and the same notice in the settings view', async () => {
    await toScreen('settings');
    await available('1.1.0').waitFor();
    // The local service's address is the web application's too (no "api." host).
    expect(await page.locator('.settings-row').allTextContents()).toEqual([
      `Verbonden met${apiUrl.replace('http://', '')}`,
      'Versie1.0.2',
    ]);
  });

  it('switches the autostart entry on and off with the box', async () => {
    expect(await autostartBox().isChecked()).toBe(false);
    expect(autostartEntries()).toEqual([]);
    await autostartBox().click();
    await expect.poll(() => autostartBox().isChecked()).toBe(true);
    const [entry] = autostartEntries();
    expect(readFileSync(entry, 'utf8')).toContain('[Desktop Entry]');
    await autostartBox().click();
    await expect.poll(() => autostartBox().isChecked()).toBe(false);
    expect(autostartEntries()).toEqual([]);
  });

  it('takes the notice away from both screens when a new check finds nothing', async () => {
    releases.publish(SAME);
    await checkButton().click();
    await page.getByText('Je hebt de nieuwste versie.').waitFor();
    expect(await available('1.1.0').count()).toBe(0);
    await toScreen('main');
    expect(await page.getByRole('button', { name: 'Nu installeren' }).count()).toBe(0);
    await toScreen('settings');
  });

  it('leaves a package install to the package manager: nothing downloaded, nothing changed, and says so', async () => {
    releases.publish(NEWER);
    await checkButton().click();
    await available('1.1.0').waitFor();
    writeFileSync(join(installDir, MARKER), record(INSTALLED, 'package zuna-timer\n'));
    const before = snapshot(home);
    releases.requested.length = 0;
    await page.getByRole('button', { name: 'Nu installeren' }).click();
    await page
      .getByText('Zuna Timer is met je pakketbeheerder geïnstalleerd; werk het daarmee bij. Er is niets veranderd.')
      .waitFor();
    expect(releases.requested).toEqual([]);
    expect(snapshot(home)).toEqual(before);
    expect(await page.getByRole('button', { name: 'Nu installeren' }).count()).toBe(1);
    writeFileSync(join(installDir, MARKER), record(INSTALLED));
  });

  it('installs a found update into the install folder and then asks for a restart', async () => {
    releases.publish(NEWER);
    await checkButton().click();
    await available('1.1.0').waitFor();
    // Only the install's files change: the user's, in and beside its folder, stay as they were.
    const before = snapshot(home);
    delete before[join('install', 'zuna-timer')];
    delete before[join('install', MARKER)];
    expect(await page.getByText('Je hebt de nieuwste versie.').count()).toBe(0);
    const restartAnswer = page.waitForResponse((response) =>
      decodeURIComponent(response.url()).endsWith('/ipc/plugin:process|restart'),
    );
    await page.getByRole('button', { name: 'Nu installeren' }).click();
    await page.getByText("Versie 1.1.0 is geïnstalleerd. Sluit Zuna Timer af en start 'm opnieuw.").waitFor({ timeout: 20_000 });
    expect(readFileSync(join(installDir, 'zuna-timer'), 'utf8')).toBe('the new build\n');
    expect(readFileSync(join(installDir, MARKER), 'utf8')).toBe(record(NEWER_FILES));
    const after = snapshot(home);
    delete after[join('install', 'zuna-timer')];
    delete after[join('install', MARKER)];
    expect(after).toEqual(before);
    expect(await checkButton().isDisabled()).toBe(true);
    // The release holds no host program: the restart is refused, and the
    // host runs on at its address with the notice asking for a restart.
    const answer = await restartAnswer;
    expect(await answer.json()).toBe(`restart failed: ${join(installDir, 'zuna-timer-devhost')} is not an executable file`);
    expect((await fetch(`${host!.url}/__state`)).ok).toBe(true);
    expect(await page.getByText("Versie 1.1.0 is geïnstalleerd. Sluit Zuna Timer af en start 'm opnieuw.").count()).toBe(1);
  });
});
