// The web page's speed, in the system's headless Chromium: the time from a
// click on "Decide" to the verdict drawn, for every bundled example and for
// one large generated input, beside the command line's time on that input
// in the same run. Prints a table; asserts nothing.
//
// node web_speed.mjs PAGE CLI EXAMPLES_DIR LARGE_INPUT [RUNS]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'tests', 'web', 'package.json'));
const { chromium } = require('playwright-core');

const [page_path, cli, examples_dir, large_input, runs_text] = process.argv.slice(2);
const runs = Number(runs_text || 5);

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Milliseconds from the click on #run to the verdict drawn for text, as the
// page itself measures them.
async function click_to_verdict(page, text) {
  await page.evaluate((t) => { document.getElementById('input').value = t; }, text);
  return page.evaluate(() => new Promise((resolve) => {
    const verdict = document.getElementById('verdict');
    delete verdict.dataset.lossless;
    const observer = new MutationObserver(() => {
      if (verdict.dataset.lossless === undefined) return;
      observer.disconnect();
      resolve(performance.now() - start);
    });
    observer.observe(verdict, {attributes: true, childList: true, subtree: true});
    const start = performance.now();
    document.getElementById('run').click();
  }));
}

function cli_ms(input) {
  const report = path.join(os.tmpdir(), 'lossless-join-web-speed.report');
  const start = process.hrtime.bigint();
  const run = spawnSync(cli, [input, report]);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  fs.rmSync(report, {force: true});
  if (run.status !== 0) throw new Error('the command line failed: ' + run.stderr);
  return ms;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lossless-join-chromium-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking',
         '--disable-component-update', '--no-first-run', '--disable-sync', '--disable-quic'],
});
try {
  const page = await context.newPage();
  await page.goto(pathToFileURL(page_path).href);
  await page.uncheck('#live');
  await click_to_verdict(page, 'A,B\nB,C\n\nB -> C\n');  // the worker started and warm
  console.log('| input | bytes | page, click to verdict (median of ' + runs + ') | budget |');
  console.log('|---|---|---|---|');
  for (const file of fs.readdirSync(examples_dir).filter((f) => f.endsWith('.txt')).sort()) {
    const text = fs.readFileSync(path.join(examples_dir, file), 'latin1');
    const times = [];
    for (let k = 0; k < runs; ++k) times.push(await click_to_verdict(page, text));
    console.log('| ' + file + ' | ' + text.length + ' | ' + median(times).toFixed(1) +
                ' ms | 100 ms |');
  }
  const large = fs.readFileSync(large_input, 'latin1');
  const page_times = [];
  const cli_times = [];
  const large_runs = Math.min(runs, 3);
  for (let k = 0; k < large_runs; ++k) {
    cli_times.push(cli_ms(large_input));
    page_times.push(await click_to_verdict(page, large));
  }
  const refused = await page.getAttribute('#verdict', 'data-lossless') === '';
  if (refused) console.log('\nthe page refused the large input: ' + await page.textContent('#verdict'));
  const p = median(page_times);
  const c = median(cli_times);
  console.log('');
  console.log('| large input | bytes | command line | page, click to verdict | ratio | budget |');
  console.log('|---|---|---|---|---|---|');
  console.log('| ' + path.basename(large_input) + ' | ' + large.length + ' | ' + c.toFixed(0) +
              ' ms | ' + p.toFixed(0) + ' ms | ' + (p / c).toFixed(2) + 'x | 3x |' +
              (refused ? ' (refused)' : ''));
} finally {
  await context.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
