// The app built with webpack 5 into dist/webpack/: no configuration for the
// package, its Worker, worklet and .wasm are found by their new URL(...).
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export default {
  mode: 'production',
  entry: path.join(here, 'app/main.js'),
  output: { path: path.join(here, 'dist/webpack'), filename: 'main.js', clean: true },
};
