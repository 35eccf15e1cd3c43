// A headless Chromium driven by playwright-core, for the browser tests and
// the benchmark of the page. It uses the Chromium installed on the machine
// (the one named by CIRCLEPACK_CHROMIUM, else chromium on PATH): playwright's
// own browser downloads are never used. playwright-core is installed with the
// page's npm modules in the build folder, which NODE_PATH names (ctest and
// bench/bench-view set it).
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

// import would not look in NODE_PATH; require does.
const { chromium } = createRequire(import.meta.url)('playwright-core');

// A quiet browser on a closed network: no background connections, no updates,
// no first-run pages.
const FLAGS = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const NAMES = ['chromium', 'chromium-browser', 'google-chrome'];

export function findchromium() {
  if (process.env.CIRCLEPACK_CHROMIUM) return process.env.CIRCLEPACK_CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of NAMES) {
      const candidate = join(folder, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no Chromium found: install chromium, or name it in CIRCLEPACK_CHROMIUM');
}

// A browser with a fresh profile, removed again by close().
export async function launchbrowser({ width = 1200, height = 800 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'circlepack-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findchromium(),
    headless: true,
    args: FLAGS,
    viewport: { width, height },
    acceptDownloads: true,
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Opens the page at PATH (at the address HASH, "#..." or empty) in a new tab
// and records what must not happen: console errors, uncaught exceptions, and
// any request beyond the page itself.
export async function openpage(context, path, hash = '') {
  const page = await context.newPage();
  const url = pathToFileURL(resolve(path)).href;
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => {
    const requested = request.url();
    if (requested !== url && !requested.startsWith('blob:')) problems.push(`request: ${requested}`);
  });
  await page.goto(url + hash);
  await page.waitForSelector('#view[data-ready="true"]');
  return { page, problems };
}
