// The app built with Vite into dist/vite/: nothing here for the package,
// whose Worker, worklet and .wasm Vite finds by their new URL(...).
export default {
  root: 'app',
  base: './',
  logLevel: 'warn',
  build: { outDir: '../dist/vite', emptyOutDir: true },
};
