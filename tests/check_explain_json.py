#!/usr/bin/env python3
"""An independent reader of lossless-join's JSON explanation.

usage: check_explain_json.py BINARY SCHEMA INPUT...

For each INPUT, runs `BINARY --explain INPUT` and `BINARY --explain --json
INPUT` and checks that
  - both end with the same exit status and the same standard error;
  - the document validates against SCHEMA (JSON Schema 2020-12);
  - an error document says what standard error says;
  - every tableau the text prints (initial, after each pass that changed
    something, final) is rebuilt from the document's cells alone: each
    cell's symbol text from its parts (distinguished, row, column), the
    changed cells marked *; the steps' lines and the verdict too; each
    cell is [symbol, distinguished, row, column], in a pass's tableau
    with changed after them, and a tableau lists the rows the chase added;
  - the steps, made on the initial tableau, give each pass's tableau and
    exactly its changed cells;
  - the repair's kind follows from its schema (the whole relation; else
    the extension of the largest schema it holds; else a new schema) and
    the text proposes it in those words.
Prints what differs and exits 1 when anything does.
"""
import json
import subprocess
import sys

import jsonschema

failures = []


def fail(input_path, what):
    failures.append(f"{input_path}: {what}")


def run(binary, args):
    p = subprocess.run([binary] + args, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def cell_parts(cell, added=False):
    """A cell of the document, [symbol, distinguished, row, column] and in a
    pass's tableau changed, as a dict of its parts by name."""
    parts = dict(zip(("symbol", "distinguished", "row", "column", "changed"), cell))
    if added:
        parts["added"] = True
    return parts


def tableau_parts(tab):
    added = set(tab["added_rows"])
    return {"rows": [[cell_parts(c, r + 1 in added) for c in row]
                     for r, row in enumerate(tab["rows"])]}


def named_parts(doc):
    """The explanation with each cell a dict of its parts, each tableau's
    added rows marked on their cells."""
    for key in ("initial_tableau", "final_tableau"):
        if doc[key] is not None:
            doc[key] = tableau_parts(doc[key])
    for p in doc["passes"]:
        p["tableau"] = tableau_parts(p["tableau"])
        for s in p["steps"]:
            if s["kind"] == "equate":
                s["replaced"], s["by"] = cell_parts(s["replaced"]), cell_parts(s["by"])
    if doc["counterexample"] is not None:
        for row in doc["counterexample"]["rows"]:
            row["values"] = [cell_parts(c) for c in row["values"]]
        doc["counterexample"]["join"] = [cell_parts(c) for c in doc["counterexample"]["join"]]
    if doc["repair"] is not None:
        for key in ("start", "end"):
            doc["repair"][key] = [cell_parts(c) for c in doc["repair"][key]]
    return doc


def symbol_from_parts(cell, separated):
    if cell["distinguished"]:
        return f"a{cell['column']}"
    return f"b{cell['row']}{',' if separated else ''}{cell['column']}"


def printed_cells(row, separated, marks):
    out = []
    for cell in row:
        text = symbol_from_parts(cell, separated)
        if marks and cell.get("changed"):
            text += "*"
        out.append(text)
    return out


def text_tableaux(text):
    """The tableaux the text prints: (title, [cells of each row])."""
    lines = text.split("\n")
    found = []
    for n, title in enumerate(lines):
        if title not in ("Initial tableau:", "Final tableau:") and not title.startswith(
                "Tableau after pass "):
            continue
        rows = []
        k = n + 2  # past the header of names
        while k < len(lines) and lines[k].startswith("  ") and lines[k].split()[0].rstrip(
                "+").isdigit():
            words = lines[k].split()
            if words[0].rstrip("+") != str(len(rows) + 1):
                break
            rows.append(words[1:])
            k += 1
        if k == n + 2 and lines[n + 1].startswith("  ("):  # no rows or no columns
            rows = None
        found.append((title, rows))
    return found


def check_error(input_path, doc, err):
    e = doc["error"]
    where = e["file"] if e["line"] is None else f"{e['file']}:{e['line']}"
    if "column" in e:
        where += f":{e['column']}"
    said = f"lossless-join: {where}: {e['message']}"
    lines = err.decode("utf-8", "replace").split("\n")
    if said not in lines:
        fail(input_path, f"error document {e} against standard error {lines!r}")


def replay(input_path, doc):
    """Makes the steps on the initial tableau and compares every pass."""
    table = [[dict(c) for c in row] for row in doc["initial_tableau"]["rows"]]
    names = [c["name"] for c in doc["columns"]]
    dependencies = {d["line"]: d for d in doc["dependencies"]}
    for p in doc["passes"]:
        before = [[c["symbol"] for c in row] for row in table]
        for s in p["steps"]:
            if s["kind"] == "add_row":
                d = dependencies[s["dependency_line"]]
                sides = set(d["lhs"]) | set(d["rhs"])
                first, second = table[s["rows"][0] - 1], table[s["rows"][1] - 1]
                table.append([dict(first[c] if names[c] in sides else second[c])
                              for c in range(len(names))])
                if s["added_row"] != len(table):
                    fail(input_path, f"step {s['step']} adds row {s['added_row']}, "
                         f"which is row {len(table)}")
                continue
            column = s["column"] - 1
            count = 0
            for row in table:
                if row[column]["symbol"] == s["replaced"]["symbol"]:
                    row[column] = dict(s["by"])
                    count += 1
            if count != s["cells"]:
                fail(input_path, f"step {s['step']} changes {count} cells, says {s['cells']}")
        shown = p["tableau"]["rows"]
        if len(shown) != len(table):
            fail(input_path, f"pass {p['pass']}: {len(shown)} rows, its steps make {len(table)}")
            return
        for r, row in enumerate(table):
            for c, cell in enumerate(row):
                got = shown[r][c]
                if got["symbol"] != cell["symbol"]:
                    fail(input_path, f"pass {p['pass']} row {r + 1} column {c + 1}: "
                         f"{got['symbol']} after its steps is {cell['symbol']}")
                if got.get("added", False) != (r >= len(doc["rows"])):
                    fail(input_path, f"pass {p['pass']} row {r + 1}: added wrong")
                changed = r < len(before) and before[r][c] != cell["symbol"]
                if got["changed"] != changed:
                    fail(input_path, f"pass {p['pass']} row {r + 1} column {c + 1}: changed wrong")
        if p["changed"] != bool(p["steps"]):
            fail(input_path, f"pass {p['pass']}: changed is {p['changed']}")
    if doc["passes"] and doc["passes"][-1]["changed"]:
        fail(input_path, "the last pass changed something")


def check_explanation(input_path, doc, text):
    names = [c["name"] for c in doc["columns"]]
    rows = doc["rows"]
    cut = doc["cut"]
    n_rows = cut["rows"] if cut else len(rows)
    n_cols = cut["columns"] if cut else len(names)
    separated = n_rows + (1 if doc["repair"] else 0) > 9 or n_cols > 9

    # Every symbol's text agrees with its parts.
    def cells_of(value):
        if isinstance(value, dict):
            if "symbol" in value:
                yield value
            for v in value.values():
                yield from cells_of(v)
        elif isinstance(value, list):
            for v in value:
                yield from cells_of(v)
    for cell in cells_of(doc):
        if cell["symbol"] != symbol_from_parts(cell, separated):
            fail(input_path, f"cell {cell} does not read as its parts")

    # The tableaux the text prints, rebuilt from the document.
    expected = []
    if doc["shown_in_full"]:
        expected.append(("Initial tableau:", doc["initial_tableau"], False))
        multivalued = any(d["kind"] == "multivalued" for d in doc["dependencies"])
        marks = " (* marks the cells it changed, + the rows it added):" if multivalued else \
            " (* marks the cells it changed):"
        for p in doc["passes"]:
            if p["changed"]:
                expected.append((f"Tableau after pass {p['pass']}{marks}", p["tableau"], True))
        expected.append(("Final tableau:", doc["final_tableau"], False))
    printed = text_tableaux(text)
    if [t for t, _ in printed] != [t for t, _, _ in expected]:
        fail(input_path, f"tableaux {[t for t, _ in printed]} against {[t for t, _, _ in expected]}")
    for (title, got), (_, tab, marks) in zip(printed, expected):
        want = [printed_cells(row, separated, marks) for row in tab["rows"]]
        if got is None:
            if any(want_row for want_row in want):
                fail(input_path, f"{title}: the text has no cells")
        elif got != want:
            fail(input_path, f"{title}: text {got} against JSON {want}")
    if doc["shown_in_full"]:
        replay(input_path, doc)

    # The steps as the text says them.
    step_lines = [line.strip() for line in text.split("\n")
                  if line.strip().startswith("step ") and " becomes " in line]
    want_steps = []
    for p in doc["passes"]:
        for s in p["steps"]:
            if s["kind"] != "equate":
                continue
            plural = "cell" if s["cells"] == 1 else "cells"
            want_steps.append(f"step {s['step']}: in {names[s['column'] - 1]}, "
                              f"{s['replaced']['symbol']} becomes {s['by']['symbol']} "
                              f"({s['cells']} {plural})")
    if step_lines != want_steps:
        fail(input_path, f"steps {step_lines} against {want_steps}")

    # The verdict.
    english = "lossless" if doc["lossless"] else "not lossless"
    if doc["verdict"]["english"] != english:
        fail(input_path, "verdict and lossless disagree")
    for line in (f"Verdict:   {english}", f"Hungarian: {doc['verdict']['hungarian']}"):
        if f"\n{line}\n" not in text:
            fail(input_path, f"the text has no line {line!r}")
    # Dependency preservation: the lines the text lists as not preserved.
    lost = [p for p in doc["preservation"] if not p["preserved"]]
    if doc["all_preserved"] is not None and doc["all_preserved"] != (not lost):
        fail(input_path, "all_preserved disagrees with the entries")
    section = text.split("\nDependency preservation", 1)
    listed = []
    if len(section) == 2:
        for line in section[1].split("\n"):
            if line.startswith("  line ") and "  reaches " in line:
                listed.append((int(line.split(":")[0].split()[1]), line.split("  reaches ")[1]))
    elif doc["preservation"]:
        fail(input_path, "the text says nothing of preservation")
    want = [(p["line"], ", ".join(p["closure"])) for p in lost]
    if listed != want:
        fail(input_path, f"not preserved: text {listed} against JSON {want}")

    if doc["repair"] is not None:
        check_repair(input_path, doc, text)


def check_repair(input_path, doc, text):
    """The repair's kind follows from its schema and the rows' schemas, and
    the text says it so."""
    repair = doc["repair"]
    schema = repair["schema"]
    listed = ", ".join(schema)
    held = [n for n, row in enumerate(doc["rows"], 1)
            if row["schema"] and set(row["schema"]) <= set(schema)]
    # The largest schema held, the first of those of one size.
    largest = max(held, key=lambda n: (len(set(doc["rows"][n - 1]["schema"])), -n), default=None)
    if set(schema) == {c["name"] for c in doc["columns"]}:
        kind = "whole"
        said = (f"\nRepair: adding the whole relation as a schema,\n  {listed}\nis the trivial "
                "repair" if schema else "\nRepair: adding one schema, even one without attributes")
    elif largest is not None:
        kind = "extend"
        old = set(doc["rows"][largest - 1]["schema"])
        added = ", ".join(name for name in schema if name not in old)
        said = (f"\nRepair: extending schema {largest} with\n  {added}\nmakes the decomposition "
                f"lossless, and it is minimal: without any one of the\nattributes added the "
                f"decomposition stays lossy. Schema {largest} becomes\n  {listed}\n")
        if repair.get("extends_row") != largest:
            fail(input_path, f"the repair extends row {repair.get('extends_row')}, not {largest}")
    else:
        kind = "new"
        said = f"\nRepair: adding the schema\n  {listed}\n"
    if repair["kind"] != kind:
        fail(input_path, f"the repair {listed} is of kind {repair['kind']}, not {kind}")
    if said not in text:
        fail(input_path, f"the text does not say {said!r}")


def main():
    binary, schema_path = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    for input_path in sys.argv[3:]:
        status, text, text_err = run(binary, ["--explain", input_path])
        json_status, out, err = run(binary, ["--explain", "--json", input_path])
        if status != json_status or text_err != err:
            fail(input_path, f"--json ends with {json_status} {err!r}, the text with {status} "
                 f"{text_err!r}")
        try:
            doc = json.loads(out.decode("utf-8"))
        except ValueError as e:
            fail(input_path, f"not a JSON document: {e}")
            continue
        problems = list(validator.iter_errors(doc))
        for problem in problems:
            fail(input_path, f"schema: {problem.message} at {list(problem.absolute_path)}")
        if "error" in doc:
            check_error(input_path, doc, err)
            if json_status != 1:
                fail(input_path, f"an error document with exit status {json_status}")
        elif not problems:
            check_explanation(input_path, named_parts(doc), text.decode("utf-8"))
    for f in failures:
        print(f)
    print(f"{len(sys.argv) - 3} inputs, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
