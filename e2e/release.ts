// Release tooling for browser tests through the development host: a signing
// key made for the test run, signatures in the minisign file format the
// updater checks, gzip-compressed tar archives, and a release server on
// loopback that serves the manifest and the archive.
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign, type KeyObject } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import type { AddressInfo } from 'node:net';

const b64 = (bytes: Buffer | string) => Buffer.from(bytes).toString('base64');

export class SigningKey {
  private readonly secret: KeyObject;
  private readonly publicKey: Buffer;
  private readonly keyId = randomBytes(8);

  constructor() {
    const pair = generateKeyPairSync('ed25519');
    this.secret = pair.privateKey;
    this.publicKey = Buffer.from(pair.publicKey.export({ format: 'jwk' }).x!, 'base64url');
  }

  /** The public-key file, base64, as the updater's configuration carries it. */
  publicKeyFileBase64(): string {
    const line = b64(Buffer.concat([Buffer.from('Ed'), this.keyId, this.publicKey]));
    return b64(`untrusted comment: minisign public key of the test run\n${line}\n`);
  }

  /** A prehashed ("ED") signature file over `data`, base64, as a manifest names it. */
  signatureFileBase64(data: Buffer, trustedComment = 'timestamp:1 file:zuna-timer.tar.gz'): string {
    const digest = createHash('blake2b512').update(data).digest();
    const signature = sign(null, digest, this.secret);
    const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), this.secret);
    const line = b64(Buffer.concat([Buffer.from('ED'), this.keyId, signature]));
    return b64(
      `untrusted comment: signature from the test key\n${line}\ntrusted comment: ${trustedComment}\n${b64(global)}\n`,
    );
  }
}

/**
 * A gzip-compressed tar of the given files (path and content), in memory,
 * with the folders on their paths.
 */
export function tarGz(files: Record<string, string>): Buffer {
  const folder = mkdtempSync(join(tmpdir(), 'zuna-release-'));
  const archive = `${folder}.tar.gz`;
  try {
    for (const [name, content] of Object.entries(files)) {
      mkdirSync(dirname(join(folder, name)), { recursive: true });
      writeFileSync(join(folder, name), content, { mode: 0o755 });
    }
    const tops = [...new Set(Object.keys(files).map((name) => name.split('/')[0]))];
    execFileSync('tar', ['-czf', archive, '-C', folder, ...tops]);
    return readFileSync(archive);
  } finally {
    rmSync(folder, { recursive: true, force: true });
    rmSync(archive, { force: true });
  }
}

export interface ReleaseServer {
  /** The manifest's address. */
  manifestUrl: string;
  /** Publishes a signed release of `files` as `version`, in place of the former one. */
  publish(release: { version: string; files: Record<string, string> }): void;
  /** The paths asked for so far, in order. */
  requested: string[];
  close(): Promise<void>;
}

/** Serves "/timer/latest.json" and the archive it names, on 127.0.0.1. */
export async function serveReleases(key: SigningKey): Promise<ReleaseServer> {
  const files = new Map<string, Buffer>();
  const requested: string[] = [];
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://x').pathname;
    requested.push(path);
    const body = files.get(path);
    if (!body) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': 'application/octet-stream' }).end(body);
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    manifestUrl: `${origin}/timer/latest.json`,
    requested,
    publish(release) {
      files.clear();
      const archive = tarGz(release.files);
      const path = `/timer/zuna-timer-${release.version}.tar.gz`;
      files.set(path, archive);
      const manifest = {
        version: release.version,
        notes: `Release ${release.version}`,
        pub_date: '2026-12-01T10:00:00Z',
        url: `${origin}${path}`,
        signature: key.signatureFileBase64(archive),
      };
      files.set('/timer/latest.json', Buffer.from(JSON.stringify(manifest)));
    },
    close: () => new Promise((done) => server.close(() => done())),
  };
}
