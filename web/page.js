// The page: the editor, the verdict, the chase step by step, the final
// tableau, the counterexample, the repair, the dependency preservation and
// the downloads, all drawn from the explanation document that the engine
// returns. The page decides nothing itself: the engine (engine.js) runs in a
// Web Worker, so that a large input never freezes the page, and every
// verdict, step, repair and message is the engine's. The only work done here
// on a tableau is to apply a step's recorded substitution (in its column, the
// symbol that gives way becomes the one that stays) to show the tableau
// between two steps; at the end of each pass the document's own tableau is
// shown.
//
// Hooks for tests: textarea#input, button#run, #verdict, and
// window.losslessJoin.explain(text), a promise of the document.
(function () {
  'use strict';

  var $ = function (id) { return document.getElementById(id); };

  // ---- The engine, in a worker ------------------------------------------

  // Requests waiting for a reply, by id: {resolve, reject}.
  var waiting = new Map();
  var next_id = 1;
  var worker = null;
  // The id of the page's own run, the one a newer run may cancel.
  var run_id = 0;

  function start_worker() {
    var source = '(' + lossless_join_worker.toString() + ')();';
    var url = URL.createObjectURL(new Blob([source], {type: 'text/javascript'}));
    worker = new Worker(url);
    URL.revokeObjectURL(url);
    worker.onmessage = function (event) {
      var reply = event.data;
      var request = waiting.get(reply.id);
      if (!request) return;
      waiting.delete(reply.id);
      if (reply.failure !== undefined) request.reject(new Error(reply.failure));
      else request.resolve(reply.json !== undefined ? reply.json : reply.report);
    };
    worker.onerror = function (event) {
      var failure = new Error('the engine failed: ' + (event.message || 'unknown error'));
      waiting.forEach(function (request) { request.reject(failure); });
      waiting.clear();
      worker.terminate();
      worker = null;
    };
  }

  // Sends the engine a request of this kind ("explain" or "report") on these
  // bytes; a promise of the JSON text or of the report's bytes.
  function ask(kind, bytes) {
    if (worker === null) start_worker();
    var id = next_id++;
    return {
      id: id,
      promise: new Promise(function (resolve, reject) {
        waiting.set(id, {resolve: resolve, reject: reject});
        worker.postMessage({id: id, kind: kind, bytes: bytes});
      })
    };
  }

  // Stops whatever the engine is doing (a newer input makes it useless):
  // the worker is replaced, and the requests it held are refused.
  function restart_engine() {
    if (worker === null) return;
    worker.terminate();
    worker = null;
    waiting.forEach(function (request) { request.reject(new Error('superseded')); });
    waiting.clear();
  }

  // ---- The input ----------------------------------------------------------

  var input = $('input');
  // A file opened as it is, bytes and all, while the editor shows it
  // unchanged: {name, bytes, shown}; null once the text is edited.
  var opened = null;
  var base_name = 'input';

  function input_bytes() {
    if (opened !== null && input.value === opened.shown) return opened.bytes;
    return new TextEncoder().encode(input.value);
  }

  function text_bytes(text) { return new TextEncoder().encode(text); }

  // Shows bytes in the editor: as UTF-8 when they are, else as Latin-1.
  function bytes_as_text(bytes) {
    try {
      return new TextDecoder('utf-8', {fatal: true}).decode(bytes);
    } catch (e) {
      return new TextDecoder('windows-1252').decode(bytes);
    }
  }

  // Selects line (from 1) in the editor and shows it.
  function select_line(line) {
    var lines = input.value.split('\n');
    var start = 0;
    for (var k = 0; k < line - 1 && k < lines.length; ++k) start += lines[k].length + 1;
    var end = line - 1 < lines.length ? start + lines[line - 1].length : start;
    input.focus();
    input.setSelectionRange(start, end);
    var height = parseFloat(getComputedStyle(input).lineHeight) || 18;
    input.scrollTop = Math.max(0, (line - 3) * height);
  }

  // ---- Drawing ------------------------------------------------------------

  function element(tag, text, class_name) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = text;
    if (class_name) e.className = class_name;
    return e;
  }

  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

  function names(list) { return list.join(', '); }

  // A cell of the document is [symbol, distinguished, row, column] (and, in
  // a pass's tableau, whether the pass changed it).
  function cell_symbol(cell) { return cell[0]; }
  function cell_distinguished(cell) { return cell[1]; }

  function symbols(cells) {
    return cells.map(cell_symbol).join(' ');
  }

  function column_name(doc, column) {
    var c = doc.columns[column - 1];
    return c ? c.name : 'column ' + column;
  }

  function dependency_at(doc, line) {
    var list = doc.dependencies || [];
    for (var k = 0; k < list.length; ++k)
      if (list[k].line === line) return list[k];
    return null;
  }

  function dependency_text(d) {
    var arrow = d.kind === 'multivalued' ? ' ->> ' : ' -> ';
    return (names(d.lhs) + arrow + names(d.rhs)).trim();
  }

  // A table of rows of cells (rows[r][c] a CELL of the document), with the
  // column names above and the row numbers (or labels[r]) beside.
  // marks(r, c, cell), when given, returns the class names of a cell (r and c
  // from 1).
  function tableau_table(doc, rows, caption, marks, labels) {
    var table = element('table', null, 'tableau');
    table.appendChild(element('caption', caption));
    var head = element('tr');
    head.appendChild(element('th', 'row'));
    var width = rows.length > 0 ? rows[0].length : 0;
    for (var c = 1; c <= width; ++c) {
      var th = element('th', column_name(doc, c));
      th.scope = 'col';
      head.appendChild(th);
    }
    table.appendChild(element('thead')).appendChild(head);
    var body = element('tbody');
    rows.forEach(function (row, r) {
      var tr = element('tr');
      var th = element('th', labels ? labels[r] : String(r + 1));
      th.scope = 'row';
      tr.appendChild(th);
      row.forEach(function (cell, c) {
        var td = element('td', cell_symbol(cell));
        var classes = [cell_distinguished(cell) ? 'a' : 'b'];
        if (marks) classes = classes.concat(marks(r + 1, c + 1, cell));
        td.className = classes.join(' ');
        td.dataset.row = String(r + 1);
        td.dataset.column = String(c + 1);
        if (classes.indexOf('changed') >= 0) td.setAttribute('aria-label', cell_symbol(cell) + ', changed');
        tr.appendChild(td);
      });
      body.appendChild(tr);
    });
    table.appendChild(body);
    return table;
  }

  // The stepper's frames: the initial tableau, the tableau after each step,
  // a frame for a pass that equates nothing, and the final tableau.
  function build_frames(doc) {
    var frames = [];
    if (!doc.final_tableau) return frames;
    if (!doc.shown_in_full || !doc.initial_tableau) {
      frames.push({title: 'Final tableau', rows: doc.final_tableau.rows, note: 'The steps are ' +
        'shown for tableaux of at most 200 rows and 60 columns; this one is larger.'});
      return frames;
    }
    var current = doc.initial_tableau.rows.map(function (row) { return row.slice(); });
    var completed = doc.completed;
    var first_note = 'The initial tableau: in each row, aC where its schema has the column\'s ' +
      'attribute, bRC elsewhere.';
    if (completed && completed.after_step === 0)
      first_note += ' Row ' + completed.row + ' is all distinguished from the start: the ' +
        'decomposition is lossless.';
    frames.push({title: 'Initial tableau', rows: current, note: first_note});
    doc.passes.forEach(function (pass) {
      pass.steps.forEach(function (step) {
        var before = current;
        current = current.map(function (row) { return row.slice(); });
        var changed = [];
        var d = dependency_at(doc, step.dependency_line);
        var note = 'Pass ' + pass.pass + ', step ' + step.step + ': line ' + step.dependency_line +
          (d ? ', ' + dependency_text(d) : '') + '. ';
        if (step.kind === 'equate') {
          var c = step.column - 1;
          before.forEach(function (row, r) {
            if (cell_symbol(row[c]) === cell_symbol(step.replaced)) {
              current[r][c] = step.by;
              changed.push([r + 1, step.column]);
            }
          });
          note += 'Rows ' + step.rows[0] + ' and ' + step.rows[1] + ' agree on ' +
            (d ? names(d.lhs) : 'the left side') + '; in ' + column_name(doc, step.column) + ', ' +
            cell_symbol(step.replaced) + ' becomes ' + cell_symbol(step.by) + ' (' + step.cells +
            (step.cells === 1 ? ' cell).' : ' cells).');
        } else if (step.kind === 'add_row') {
          note += 'Rows ' + step.rows[0] + ' and ' + step.rows[1] + ' give a new row, row ' +
            step.added_row + ' (shown at the end of the pass).';
        }
        if (completed && completed.after_step === step.step)
          note += ' Row ' + completed.row + ' is now all distinguished: the decomposition is ' +
            'lossless from here on; the chase goes on only to reach its final tableau.';
        frames.push({title: 'Pass ' + pass.pass + ', step ' + step.step, rows: current,
                     note: note, step: step, changed: changed, agree: step.rows,
                     lhs: d ? d.lhs : []});
      });
      // The pass's own tableau, as the engine left it.
      current = pass.tableau.rows.map(function (row) { return row.slice(); });
      if (pass.steps.length === 0)
        frames.push({title: 'Pass ' + pass.pass, rows: current,
                     note: 'Pass ' + pass.pass + ': nothing to equate, every dependency holds.'});
    });
    frames.push({title: 'Final tableau', rows: doc.final_tableau.rows,
                 note: 'The final tableau, after ' + doc.passes.length +
                   (doc.passes.length === 1 ? ' pass. ' : ' passes. ') + verdict_sentence(doc)});
    return frames;
  }

  function verdict_sentence(doc) {
    if (doc.lossless)
      return doc.completed ? 'Row ' + doc.completed.row + ' is all distinguished: lossless.'
                           : 'Lossless.';
    return 'No row is all distinguished: not lossless.';
  }

  var state = {doc: null, json: '', frames: [], frame: 0, bytes: null};

  function show_frame(k) {
    var frames = state.frames;
    if (frames.length === 0) return;
    k = Math.max(0, Math.min(frames.length - 1, k));
    state.frame = k;
    var frame = frames[k];
    var doc = state.doc;
    var lhs_columns = (frame.lhs || []).map(function (name) {
      for (var c = 0; c < doc.columns.length; ++c) if (doc.columns[c].name === name) return c + 1;
      return 0;
    });
    var table = tableau_table(doc, frame.rows, frame.title, function (r, c) {
      var classes = [];
      if (frame.agree && frame.agree.indexOf(r) >= 0) {
        classes.push('agree');
        if (lhs_columns.indexOf(c) >= 0) classes.push('lhs');
      }
      if (frame.changed && frame.changed.some(function (p) { return p[0] === r && p[1] === c; }))
        classes.push('changed');
      return classes;
    });
    var holder = $('step-tableau');
    clear(holder);
    holder.appendChild(table);
    $('step-note').textContent = frame.note;
    $('position').textContent = 'Frame ' + (k + 1) + ' of ' + frames.length;
    $('first').disabled = $('prev').disabled = k === 0;
    $('next').disabled = $('last').disabled = k === frames.length - 1;
  }

  function show_messages(doc) {
    var list = $('messages');
    clear(list);
    var items = [];
    if (doc.error) items.push({kind: 'error', m: doc.error});
    (doc.warnings || []).forEach(function (w) { items.push({kind: 'warning', m: w}); });
    items.forEach(function (item) {
      var li = element('li', null, item.kind);
      var m = item.m;
      var where = m.line === null || m.line === undefined ? '' :
        'line ' + m.line + (m.column ? ', column ' + m.column : '');
      if (where) {
        var button = element('button', where, 'line');
        button.type = 'button';
        button.dataset.line = String(m.line);
        button.addEventListener('click', function () { select_line(m.line); });
        li.appendChild(button);
        li.appendChild(document.createTextNode(' '));
      }
      li.appendChild(element('span', (item.kind === 'error' ? 'Error: ' : 'Warning: ') + m.message));
      list.appendChild(li);
    });
  }

  function show_verdict(doc) {
    var verdict = $('verdict');
    clear(verdict);
    if (doc.error) {
      verdict.dataset.lossless = '';
      verdict.textContent = 'The input is refused: ' + doc.error.message;
      return;
    }
    verdict.dataset.lossless = String(doc.lossless);
    var en = element('strong', doc.verdict.english);
    en.lang = 'en';
    var hu = element('span', doc.verdict.hungarian);
    hu.lang = 'hu';
    verdict.appendChild(document.createTextNode('The decomposition is '));
    verdict.appendChild(en);
    verdict.appendChild(document.createTextNode(' (in Hungarian: '));
    verdict.appendChild(hu);
    verdict.appendChild(document.createTextNode(').'));
  }

  function show_evidence(doc) {
    var evidence = $('evidence');
    if (doc.error) { evidence.textContent = ''; return; }
    if (doc.unexplained) {
      evidence.textContent = 'The working cannot be shown for this input: ' + doc.unexplained + '.';
      return;
    }
    evidence.textContent = verdict_sentence(doc) + (doc.completed && doc.completed.after_step > 0 ?
      ' It became so at step ' + doc.completed.after_step + '.' : '');
  }

  function show_final(doc) {
    var holder = $('final-tableau');
    clear(holder);
    $('cut').textContent = '';
    if (doc.error || !doc.final_tableau) return;
    if (doc.cut)
      $('cut').textContent = 'The tableau has ' + doc.cut.rows + ' rows and ' + doc.cut.columns +
        ' columns; the first ' + doc.cut.shown_rows + ' rows and ' + doc.cut.shown_columns +
        ' columns are shown.';
    holder.appendChild(tableau_table(doc, doc.final_tableau.rows, 'Final tableau', function (r) {
      return doc.completed && doc.completed.row === r ? ['complete'] : [];
    }));
  }

  // Empties the holder of a section and shows the section only when value
  // is there; returns the holder then, else null.
  function open_section(holder_id, section_id, value) {
    var holder = $(holder_id);
    clear(holder);
    $(section_id).hidden = !value;
    return value ? holder : null;
  }

  function show_counterexample(doc) {
    var ce = doc.counterexample;
    var holder = open_section('counterexample', 'counterexample-section', ce);
    if (!holder) return;
    holder.appendChild(element('p', 'Read as a relation instance r, each symbol a value, the ' +
      'final tableau satisfies every dependency. Its projection on each schema holds that ' +
      'schema\'s own row:'));
    var ul = element('ul');
    ce.rows.forEach(function (row) {
      ul.appendChild(element('li', 'row ' + row.row + ', ' + names(row.schema) + ': (' +
        symbols(row.values) + ')'));
    });
    holder.appendChild(ul);
    holder.appendChild(element('p', 'These agree where the schemas share attributes, so the ' +
      'join of the projections holds (' + symbols(ce.join) + '), which is not a row of r: the ' +
      'decomposition loses information.'));
  }

  // The repair in the words of the command line's --explain: a new schema,
  // an existing schema extended, or the whole relation. The table shows the
  // added row (row) as the chase starts and the first row that ends all
  // distinguished (completed_row), which need not be the added one.
  function show_repair(doc) {
    var repair = doc.repair;
    var holder = open_section('repair', 'repair-section', repair);
    if (!holder) return;
    if (repair.schema.length === 0) {
      holder.appendChild(element('p', 'Adding one schema, even one without attributes (a line ' +
        'of commas), makes the decomposition lossless: a row of no columns is all ' +
        'distinguished.'));
      return;
    }
    var text;
    if (repair.kind === 'extend') {
      var held = doc.rows[repair.extends_row - 1].schema;
      var added = repair.schema.filter(function (name) { return held.indexOf(name) < 0; });
      text = 'Extending schema ' + repair.extends_row + ' with ' + names(added) + ' makes the ' +
        'decomposition lossless, and it is minimal: without any one of the attributes added ' +
        'the decomposition stays lossy. Schema ' + repair.extends_row + ' becomes ' +
        names(repair.schema) + ', and schema ' + repair.extends_row + ' as it was adds ' +
        'nothing beside it.';
    } else if (repair.kind === 'whole') {
      text = 'Adding the whole relation, ' + names(repair.schema) + ', as a schema is the ' +
        'trivial repair: its row is all distinguished from the start. No smaller schema makes ' +
        'the decomposition lossless: without any one of its attributes it stays lossy.';
    } else {
      text = 'Adding the schema ' + names(repair.schema) + ' makes the decomposition lossless, ' +
        'and it is minimal: without any one of its attributes the decomposition stays lossy.';
    }
    holder.appendChild(element('p', text));
    holder.appendChild(tableau_table(doc, [repair.start, repair.end],
      'With the ' + (repair.kind === 'extend' ? 'extended schema' : 'schema') + ' as row ' +
      repair.row + ', the chase starts from its row and ends with row ' + repair.completed_row +
      ' all distinguished', null,
      ['row ' + repair.row + ', start', 'row ' + repair.completed_row + ', end']));
  }

  function show_preservation(doc) {
    var holder = $('preservation');
    clear(holder);
    if (doc.error || !doc.preservation) return;
    if (doc.preservation.length === 0) {
      holder.appendChild(element('p', 'There are no dependencies.'));
      return;
    }
    holder.appendChild(element('p', doc.all_preserved ?
      'Every dependency follows from those that hold within single schemas.' :
      'Some dependencies do not follow from those that hold within single schemas.'));
    var table = element('table', null, 'preservation');
    table.appendChild(element('caption', 'Each dependency and the closure of its left side ' +
      'through the schemas'));
    var head = element('tr');
    ['line', 'dependency', 'preserved', 'closure'].forEach(function (t) {
      var th = element('th', t);
      th.scope = 'col';
      head.appendChild(th);
    });
    table.appendChild(element('thead')).appendChild(head);
    var body = element('tbody');
    doc.preservation.forEach(function (p) {
      var tr = element('tr', null, p.preserved ? 'kept' : 'lost');
      var d = dependency_at(doc, p.line);
      [String(p.line), d ? dependency_text(d) : '', p.preserved ? 'yes' : 'no',
       names(p.closure)].forEach(function (t) { tr.appendChild(element('td', t)); });
      body.appendChild(tr);
    });
    table.appendChild(body);
    holder.appendChild(table);
  }

  function show(doc, json, bytes) {
    state.doc = doc;
    state.json = json;
    state.bytes = bytes;
    show_messages(doc);
    $('download-json').disabled = false;
    $('download-report').disabled = !!doc.error;
    state.frames = doc.error ? [] : build_frames(doc);
    $('chase').hidden = state.frames.length === 0;
    show_frame(state.frames.length - 1);
    show_final(doc);
    show_counterexample(doc);
    show_repair(doc);
    show_preservation(doc);
    show_evidence(doc);
    show_verdict(doc);
  }

  // ---- Running ------------------------------------------------------------

  // Decides the editor's input: the explanation document, or when the
  // working cannot be shown for an input that a run decides, the run's
  // verdict document with the reason beside it.
  function decide() {
    var bytes = input_bytes();
    if (waiting.has(run_id)) restart_engine();
    var request = ask('explain', bytes);
    run_id = request.id;
    $('progress').textContent = 'Deciding\u2026';
    var current = function () { return request.id === run_id; };
    request.promise.then(function (json) {
      if (!current()) return null;
      var doc = JSON.parse(json);
      if (!doc.error) return show(doc, json, bytes);
      return ask('verdict', bytes).promise.then(function (verdict_json) {
        if (!current()) return;
        var verdict = JSON.parse(verdict_json);
        if (!verdict.error) verdict.unexplained = doc.error.message;
        show(verdict, json, bytes);
      });
    }).then(function () {
      if (current()) $('progress').textContent = '';
    }, function (failure) {
      if (current()) $('progress').textContent = failure.message;
    });
  }

  function download(name, data, type) {
    var url = URL.createObjectURL(new Blob([data], {type: type}));
    var a = element('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
  }

  $('run').addEventListener('click', decide);

  var typing = null;
  input.addEventListener('input', function () {
    if (!$('live').checked) return;
    clearTimeout(typing);
    typing = setTimeout(decide, 300);
  });

  $('example').addEventListener('change', function () {
    var name = this.value;
    var example = examples.filter(function (e) { return e.name === name; })[0];
    if (!example) return;
    opened = null;
    base_name = example.name;
    input.value = example.text;
    decide();
  });

  $('file').addEventListener('change', function () {
    var file = this.files[0];
    if (!file) return;
    file.arrayBuffer().then(function (buffer) {
      var bytes = new Uint8Array(buffer);
      var shown = bytes_as_text(bytes);
      input.value = shown;
      opened = {bytes: bytes, shown: input.value};
      base_name = file.name.replace(/\.[^.]*$/, '') || 'input';
      decide();
    });
  });

  $('download-report').addEventListener('click', function () {
    if (!state.bytes) return;
    var button = this;
    button.disabled = true;
    $('progress').textContent = 'Writing the report\u2026';
    ask('report', state.bytes).promise.then(function (report) {
      $('progress').textContent = '';
      button.disabled = false;
      download(base_name + '.report', report, 'application/octet-stream');
    }, function (failure) {
      $('progress').textContent = failure.message;
      button.disabled = false;
    });
  });

  $('download-json').addEventListener('click', function () {
    if (state.json) download(base_name + '.json', state.json, 'application/json');
  });

  $('first').addEventListener('click', function () { show_frame(0); });
  $('prev').addEventListener('click', function () { show_frame(state.frame - 1); });
  $('next').addEventListener('click', function () { show_frame(state.frame + 1); });
  $('last').addEventListener('click', function () { show_frame(state.frames.length - 1); });
  $('chase').addEventListener('keydown', function (event) {
    var moves = {ArrowLeft: -1, ArrowRight: 1, ArrowUp: -1, ArrowDown: 1};
    if (event.key in moves) show_frame(state.frame + moves[event.key]);
    else if (event.key === 'Home') show_frame(0);
    else if (event.key === 'End') show_frame(state.frames.length - 1);
    else return;
    event.preventDefault();
  });

  var examples = JSON.parse($('examples').textContent);
  examples.forEach(function (e) { $('example').appendChild(element('option', e.name)); });
  $('chase').hidden = true;
  $('counterexample-section').hidden = true;
  $('repair-section').hidden = true;

  window.losslessJoin = {
    // A promise of the explanation document of text (a string, sent as
    // UTF-8), or of the error document.
    explain: function (text) {
      return ask('explain', text_bytes(text)).promise.then(JSON.parse);
    }
  };
})();
