// Bundles the page's modules and the worker into dist/ with esbuild.
import * as esbuild from 'esbuild';

const dist = process.argv[2] || 'dist';
await esbuild.build({
  entryPoints: ['src/main.js', 'src/worker.js', 'src/debugworker.js', 'src/lspworker.js', 'src/sw.js'],
  bundle: true,
  minify: true,
  sourcemap: true,
  format: 'esm',
  target: 'es2020',
  outdir: dist,
  logLevel: 'warning',
});
