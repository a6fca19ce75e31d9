// The web page in a real browser (the system's Chromium, headless, driven by
// playwright-core), opened from disk, against the command line on the same
// inputs: every bundled example and the worked decompositions of the
// explanation's tests.
//   - the verdict shown in #verdict, the explanation document of
//     window.losslessJoin.explain() and the report downloaded from the page
//     equal the command line's (the document that of --explain --json, but
//     for the input's name: "input" on the page);
//   - stepping through a lossless and a lossy example marks, at each step,
//     the two rows the document names and exactly the cells that change, and
//     ends each pass with the document's tableau;
//   - an input error is shown with its line, which a click selects;
//   - every control is labelled, and a phone's width needs no sideways
//     scrolling of the page;
//   - the page decides as one types.
// A screenshot of each example's final state is saved in the output folder
// for people to look at; nothing compares them.
//
// node browser_test.mjs PAGE CLI SOURCE_DIR OUT_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [page_path, cli, source_dir, out_dir] = process.argv.slice(2);
const chromium_path = process.env.CHROMIUM || '/usr/bin/chromium';

// The worked decompositions of the explanation's tests.
const textbook_schemas = 'A,D\nA,B\nB,E\nC,D,E\nA,E\n\n';
const worked = [
  ['two schemas joined on a key', 'A,B\nB,C\n\nB -> C\n'],
  ['the same without dependencies', 'A,B\nB,C\n'],
  ['a chain seen within one pass', 'A,B\nB,C\nC,D\n\nB -> C\nC -> D\n'],
  ['the chain in reverse order', 'A,B\nB,C\nC,D\n\nC -> D\nB -> C\n'],
  ['textbook', textbook_schemas + 'A -> C\nB -> C\nC -> D\nD,E -> C\nC,E -> A\n'],
  ['textbook reversed', textbook_schemas + 'C,E -> A\nD,E -> C\nC -> D\nB -> C\nA -> C\n'],
  ['a schema holding every attribute', 'A,B\nC\nA,B,C\n'],
  ['no schemas', ''],
  ['empty left side equates a column everywhere', 'A,B\nB,C\n\n-> C\n'],
  ['a column on both sides', 'A,B\nB,C\n\nB -> B,C\n'],
  ['two rows completed by one step: the first counts', 'A,C\nA,C\nA,B\n\nA -> B\n'],
];

let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log('FAILED: ' + what);
  }
  return ok;
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'lossless-join-web-'));

// What the command line does with input: its report, its explanation
// document (null when it has no --json) and its error message.
function command_line(name, text) {
  const input = path.join(work, 'input.txt');
  const report = path.join(work, 'out.report');
  fs.writeFileSync(input, text);
  fs.rmSync(report, {force: true});
  const run = spawnSync(cli, [input, report]);
  const result = {status: run.status, report: null, message: null, json: null};
  if (run.status === 0) result.report = fs.readFileSync(report);
  else result.message = run.stderr.toString().trim();
  const explain = spawnSync(cli, ['--explain', '--json', input]);
  if (explain.status !== 2) {
    result.json = JSON.parse(explain.stdout.toString());
    // The page calls its input "input".
    rename_input(result.json, input);
  }
  return result;
}

// Gives the input its page name, "input", wherever the document names it.
function rename_input(doc, input) {
  if (doc.input === input) doc.input = 'input';
  if (doc.error && doc.error.file === input) doc.error.file = 'input';
  for (const w of doc.warnings || []) if (w.file === input) w.file = 'input';
}

function same_json(a, b) { return JSON.stringify(a) === JSON.stringify(b); }

// The verdict the page shows: "true", "false", or "" for a refused input.
async function decide(page, text) {
  await page.fill('#input', text);
  await page.evaluate(() => { delete document.getElementById('verdict').dataset.lossless; });
  await page.click('#run');
  await page.waitForFunction(
    () => document.getElementById('verdict').dataset.lossless !== undefined);
  return page.getAttribute('#verdict', 'data-lossless');
}

async function downloaded_report(page) {
  const [download] = await Promise.all([page.waitForEvent('download'),
                                        page.click('#download-report')]);
  return fs.readFileSync(await download.path());
}

// One input on the page against the command line.
async function compare(page, name, text, screenshot) {
  const cl = command_line(name, text);
  const shown = await decide(page, text);
  const doc = await page.evaluate((t) => window.losslessJoin.explain(t), text);
  if (cl.status !== 0) {
    check(shown === '', name + ': the page accepts an input the command line refuses');
    const message = cl.message.split('\n')[0].replace(/^lossless-join: [^:]*:(\d+:){0,2} ?/, '');
    check(doc.error && doc.error.message === message,
          name + ': the error "' + (doc.error && doc.error.message) + '" is not "' + message + '"');
    if (cl.json) check(same_json(doc, cl.json), name + ': the error document differs');
    return doc;
  }
  const lossless = !cl.report.toString('latin1').endsWith('nem vesztes\u00e9gmentes');
  check(shown === String(lossless), name + ': the page says ' + shown + ', the command line ' +
        lossless);
  const verdict_text = await page.textContent('#verdict');
  check(verdict_text.includes(lossless ? 'vesztes\u00e9gmentes' : 'nem vesztes\u00e9gmentes'),
        name + ': the verdict lacks its Hungarian text: ' + verdict_text);
  if (cl.json) check(same_json(doc, cl.json), name + ': the explanation document differs');
  else check(doc.lossless === lossless, name + ': the document\'s verdict differs');
  const report = await downloaded_report(page);
  check(Buffer.compare(report, cl.report) === 0, name + ': the downloaded report differs');
  if (screenshot) await page.screenshot({path: path.join(out_dir, name + '.png'), fullPage: true});
  return doc;
}

// What the stepper shows now: its caption, the symbols by row, the rows
// marked as agreeing and the cells marked as changed ("row,column").
async function stepper_state(page) {
  return page.evaluate(() => {
    const table = document.querySelector('#step-tableau table');
    const cells = Array.from(table.querySelectorAll('tbody tr')).map(
      (tr) => Array.from(tr.querySelectorAll('td')).map((td) => td.textContent));
    const marked = (cls) => Array.from(table.querySelectorAll('td.' + cls)).map(
      (td) => td.dataset.row + ',' + td.dataset.column);
    return {caption: table.caption.textContent, cells: cells, agree: marked('agree'),
            changed: marked('changed'), next_disabled: document.getElementById('next').disabled};
  });
}

// A cell of the document is [symbol, distinguished, row, column, ...].
const symbols_of = (t) => t.rows.map((row) => row.map((cell) => cell[0]));

// Steps through the chase of an example from the first frame to the last and
// checks every frame against the document.
async function step_through(page, name, text) {
  await decide(page, text);
  const doc = await page.evaluate((t) => window.losslessJoin.explain(t), text);
  if (!check(doc.shown_in_full && doc.passes.length > 0, name + ': no steps to go through'))
    return;
  await page.click('#first');
  let state = await stepper_state(page);
  check(same_json(state.cells, symbols_of(doc.initial_tableau)),
        name + ': the first frame is not the initial tableau');
  let steps = 0;
  for (const pass of doc.passes) {
    for (const step of pass.steps) {
      await page.click('#next');
      const before = state;
      state = await stepper_state(page);
      steps++;
      const where = name + ', pass ' + pass.pass + ', step ' + step.step;
      const rows = [...new Set(state.agree.map((p) => Number(p.split(',')[0])))].sort();
      check(same_json(rows, step.rows), where + ': rows ' + rows + ' marked, not ' + step.rows);
      check(state.changed.length === step.cells,
            where + ': ' + state.changed.length + ' cells marked, not ' + step.cells);
      for (const p of state.changed) {
        const [r, c] = p.split(',').map(Number);
        check(c === step.column, where + ': a cell outside column ' + step.column + ' marked');
        check(before.cells[r - 1][c - 1] === step.replaced[0] &&
              state.cells[r - 1][c - 1] === step.by[0],
              where + ': cell ' + p + ' does not go from ' + step.replaced[0] + ' to ' +
              step.by[0]);
      }
      for (let r = 0; r < state.cells.length; ++r)
        for (let c = 0; c < state.cells[r].length; ++c)
          if (!state.changed.includes((r + 1) + ',' + (c + 1)))
            check(state.cells[r][c] === before.cells[r][c],
                  where + ': unmarked cell ' + (r + 1) + ',' + (c + 1) + ' changed');
    }
    if (pass.steps.length > 0)
      check(same_json(state.cells, symbols_of(pass.tableau)),
            name + ': pass ' + pass.pass + ' does not end with its tableau');
    else {
      await page.click('#next');
      state = await stepper_state(page);
    }
  }
  await page.click('#next');
  state = await stepper_state(page);
  check(state.next_disabled && same_json(state.cells, symbols_of(doc.final_tableau)),
        name + ': the last frame is not the final tableau');
  // The keyboard: back one frame and to the first.
  const frames = Number((await page.textContent('#position')).split(' of ')[1]);
  await page.focus('#step-tableau');
  await page.keyboard.press('ArrowLeft');
  check(await page.textContent('#position') === 'Frame ' + (frames - 1) + ' of ' + frames,
        name + ': the left arrow does not go back one frame');
  await page.keyboard.press('Home');
  check(await page.textContent('#position') === 'Frame 1 of ' + frames,
        name + ': Home does not go to the first frame');
  check(steps > 0, name + ': no step was shown');
}

async function main() {
  fs.mkdirSync(out_dir, {recursive: true});
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'lossless-join-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromium_path,
    headless: true,
    acceptDownloads: true,
    viewport: {width: 1000, height: 800},
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--no-first-run', '--disable-sync', '--disable-quic'],
  });
  try {
    const page = await context.newPage();
    page.on('pageerror', (e) => check(false, 'the page threw: ' + e.message));
    await page.goto(pathToFileURL(page_path).href);
    await page.uncheck('#live');

    const examples_dir = path.join(source_dir, 'examples');
    const examples = fs.readdirSync(examples_dir).filter((f) => f.endsWith('.txt')).sort();
    const listed = await page.$$eval('#example option', (o) => o.map((e) => e.value));
    for (const file of examples) {
      const name = file.slice(0, -4);
      check(listed.includes(name), name + ': not in the page\'s list of examples');
      await compare(page, name, fs.readFileSync(path.join(examples_dir, file), 'latin1'), true);
    }
    for (const [name, text] of worked) await compare(page, name, text, false);

    // The repair in the command line's words, one input of each kind. Its
    // table names the added row at the start and the first row all
    // distinguished at the end, which need not be the added one: with A -> B
    // and B -> C, extending B with A as row 3 completes row 1.
    const repairs = [
      ['a new schema', 'A,B\nC,D\n\nA -> B\nC -> D\n', 'new',
       'Adding the schema A, C makes the decomposition lossless', ['row 3, start', 'row 3, end']],
      ['an extension that completes an earlier row', 'A,C\nB\n\nA -> B\nB -> C\n', 'extend',
       'Extending schema 2 with A makes the decomposition lossless',
       ['row 3, start', 'row 1, end']],
      ['the whole relation', 'A,B\nB,C\n', 'whole',
       'Adding the whole relation, A, B, C, as a schema is the trivial repair',
       ['row 3, start', 'row 3, end']],
    ];
    for (const [name, text, kind, sentence, labels] of repairs) {
      const doc = await compare(page, 'repair: ' + name, text, false);
      const shown = await page.evaluate(() => {
        const holder = document.getElementById('repair');
        const rows = Array.from(holder.querySelectorAll('tbody tr'));
        return {
          hidden: document.getElementById('repair-section').hidden,
          text: holder.querySelector('p').textContent,
          labels: rows.map((tr) => tr.querySelector('th').textContent),
          cells: rows.map((tr) => Array.from(tr.querySelectorAll('td')).map(
            (td) => td.textContent)),
        };
      });
      const where = 'repair: ' + name;
      check(!shown.hidden && doc.repair && doc.repair.kind === kind,
            where + ': not a repair of kind ' + kind);
      if (!doc.repair) continue;
      check(shown.text.startsWith(sentence), where + ': says "' + shown.text + '"');
      check(same_json(shown.labels, labels), where + ': rows labelled ' + shown.labels);
      check(same_json(shown.labels, ['row ' + doc.repair.row + ', start',
                                     'row ' + doc.repair.completed_row + ', end']),
            where + ': the labels are not the document\'s row and completed_row');
      check(same_json(shown.cells, symbols_of({rows: [doc.repair.start, doc.repair.end]})),
            where + ': the cells are not the document\'s start and end');
    }

    // The steps are the document's: without --json on the command line
    // there is no document to hold them to.
    if (command_line('probe', 'A\n').json === null) {
      console.log('stepping: not checked, the command line has no --explain --json');
    } else {
      for (const name of ['textbook', 'employee_project'])
        await step_through(page, name,
                           fs.readFileSync(path.join(examples_dir, name + '.txt'), 'latin1'));
    }

    // An input error: shown with its line, which a click selects.
    const bad = 'A,B\nB,C\n\nB -> C\nA -> D\n';
    const doc = await compare(page, 'unknown attribute', bad, false);
    check(doc.error && doc.error.line === 5, 'the error is not on line 5');
    const button = await page.$('#messages li.error button');
    if (check(button !== null, 'the error has no line to click')) {
      check((await button.textContent()).includes('line 5'), 'the error does not say line 5');
      await button.click();
      const selected = await page.evaluate(() => {
        const t = document.getElementById('input');
        return t.value.slice(t.selectionStart, t.selectionEnd);
      });
      check(selected === 'A -> D', 'the click selects "' + selected + '", not line 5');
    }

    // Every control has a name that a screen reader says.
    const unnamed = await page.$$eval('button, input, select, textarea', (controls) =>
      controls.filter((e) => !(e.labels && e.labels.length > 0) && !e.getAttribute('aria-label') &&
                             !e.textContent.trim()).map((e) => e.outerHTML));
    check(unnamed.length === 0, 'controls without a name: ' + unnamed.join(' '));

    // A phone's width: the page does not scroll sideways (a wide tableau
    // scrolls in its own box).
    await page.setViewportSize({width: 360, height: 740});
    await decide(page, fs.readFileSync(path.join(examples_dir, 'library_loan.txt'), 'latin1'));
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check(width <= 360, 'at a phone\'s width the page is ' + width + ' pixels wide');
    await page.screenshot({path: path.join(out_dir, 'phone-width.png'), fullPage: true});
    await page.setViewportSize({width: 1000, height: 800});

    // Deciding as one types: no click.
    await page.check('#live');
    await page.evaluate(() => { delete document.getElementById('verdict').dataset.lossless; });
    await page.fill('#input', 'A,B\nB,C\n\nB -> C\n');
    await page.waitForFunction(
      () => document.getElementById('verdict').dataset.lossless === 'true');
  } finally {
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
    fs.rmSync(work, {recursive: true, force: true});
  }
  if (failures > 0) {
    console.log(failures + ' checks failed');
    process.exit(1);
  }
  console.log('browser test: every check passed; screenshots in ' + out_dir);
}

main().catch((e) => {
  console.log('FAILED: ' + (e.stack || e));
  process.exit(1);
});
