// The page's modules in Node.js: they import the d3 modules from npm, so they
// are bundled as the page is (from NODE_PATH, which import would not look
// in; require does), then loaded.
import { createRequire } from 'node:module';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const esbuild = createRequire(import.meta.url)('esbuild');
const pagedir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'viewer', 'page');

// The module whose source is CONTENTS (exports of the page's modules, named
// relative to viewer/page/).
export async function pagemodules(contents) {
  const result = await esbuild.build({
    stdin: { contents, resolveDir: pagedir },
    bundle: true,
    format: 'esm',
    nodePaths: (process.env.NODE_PATH ?? '').split(delimiter).filter(Boolean),
    write: false,
    logLevel: 'error',
  });
  return import(`data:text/javascript;base64,${Buffer.from(result.outputFiles[0].contents).toString('base64')}`);
}
