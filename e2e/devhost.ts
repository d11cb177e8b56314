// The page through the development host: the real router, plugins and
// service client behind an HTTP bridge on loopback, talking to the local Zuna
// service. The host embeds the page when it is built, so a run builds a page
// pointed at this run's local service and a host around it, in
// build/e2e-devhost (the native objects stay there between runs).
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer, type AddressInfo } from 'node:net';
import { resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
export const DEVHOST_BUILD = resolve(root, 'build', 'e2e-devhost');
const nativeBuild = resolve(DEVHOST_BUILD, 'native');
const pageBuild = resolve(DEVHOST_BUILD, 'dist');

export interface Running {
  url: string;
  process: ChildProcess;
  stop(): Promise<void>;
}

/** Starts `command` and waits for the line that names the address it listens on. */
function startListening(command: string, args: string[], env: NodeJS.ProcessEnv, pattern: RegExp): Promise<Running> {
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr!.on('data', (chunk) => (errors += chunk));
  const stop = () =>
    new Promise<void>((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      child.once('exit', () => done());
      child.kill('SIGTERM');
    });
  return new Promise((resolveStart, rejectStart) => {
    let output = '';
    child.stdout!.on('data', (chunk) => {
      output += chunk;
      const match = pattern.exec(output);
      if (match) resolveStart({ url: match[1], process: child, stop });
    });
    child.once('exit', (code) => rejectStart(new Error(`${command} ended (${code}): ${errors}`)));
  });
}

/**
 * A loopback port that was free a moment ago. The page must know the local
 * service's address when it is built, before the service runs.
 */
export function freePort(): Promise<number> {
  const server = createServer();
  return new Promise((done) =>
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as AddressInfo;
      server.close(() => done(port));
    }),
  );
}

/** The local Zuna service on a loopback port. */
export function startFakeService(port: number): Promise<Running> {
  return startListening(
    resolve(nativeBuild, 'fake_zuna', 'zuna-fake-service'),
    ['127.0.0.1', String(port)],
    process.env,
    /listening on (http:\/\/127\.0\.0\.1:\d+)/,
  );
}

export interface DevhostBuild {
  /** The API base URL the page is built for: the local service of this run. */
  apiUrl: string;
  updaterEndpoint: string;
  updaterPublicKey: string;
  /** Where the test build's updater installs (and where it accepts plain HTTP). */
  installDir: string;
}

/**
 * Runs a build step without blocking the test worker, whose runner stops
 * waiting for a worker that does not answer for minutes.
 */
function run(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): Promise<void> {
  const child = spawn(command, args, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'] });
  // Compilers report on standard output under Ninja: keep both for a failure.
  let output = '';
  child.stdout!.on('data', (chunk) => (output += chunk));
  child.stderr!.on('data', (chunk) => (output += chunk));
  return new Promise((done, fail) => {
    child.once('error', fail);
    child.once('exit', (code) =>
      code === 0 ? done() : fail(new Error(`${command} ${args.join(' ')} ended with ${code}:\n${output}`)),
    );
  });
}

/** Builds the page for `apiUrl` and the development host that embeds it. */
export async function buildDevhost(settings: DevhostBuild): Promise<void> {
  await run('npx', ['vite', 'build', '--mode', 'development', '--outDir', pageBuild, '--emptyOutDir', '--logLevel', 'error'], {
    ...process.env,
    VITE_ZUNA_API_URL: settings.apiUrl,
  });
  await run('cmake', [
    '-S', resolve(root, 'native'),
    '-B', nativeBuild,
    '-G', 'Ninja',
    `-DZUNA_DIST_DIR=${pageBuild}`,
    `-DZUNA_UPDATER_ENDPOINT=${settings.updaterEndpoint}`,
    `-DZUNA_UPDATER_PUBKEY=${settings.updaterPublicKey}`,
    `-DZUNA_DEVHOST_TEST_INSTALL_DIR=${settings.installDir}`,
  ]);
  // The machine is shared: three jobs at most.
  await run('cmake', ['--build', nativeBuild, '-j3', '--target', 'zuna-timer-devhost', 'zuna-fake-service']);
}

/** The development host with in-memory credentials, in the given home. */
export function startDevhost(home: string): Promise<Running> {
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: resolve(home, '.config') };
  return startListening(
    resolve(nativeBuild, 'src', 'devhost', 'zuna-timer-devhost'),
    ['0', '--memory-credentials'],
    env,
    /listening on (http:\/\/127\.0\.0\.1:\d+)\//,
  );
}
