// Builds the app with both bundlers: dist/vite/ and dist/webpack/, each
// with its index.html.
//   node build.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { build } from 'vite';
import webpack from 'webpack';

import config from './webpack.config.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
await build({ configFile: path.join(here, 'vite.config.mjs') });

const stats = await new Promise((resolve, reject) => {
  webpack(config, (error, result) => (error ? reject(error) : resolve(result)));
});
if (stats.hasErrors()) throw new Error(stats.toString('errors-only'));
const page = readFileSync(path.join(here, 'app/index.html'), 'utf8')
  .replace('<script type="module" src="./main.js">', '<script src="./main.js">');
writeFileSync(path.join(here, 'dist/webpack/index.html'), page);
console.log('built: dist/vite/ dist/webpack/');
