// The explanation as one JSON document (lossless-join --explain --json), and
// the entry that makes it from an input held as text in memory, which the
// command line and the web page share. The document is described field by
// field in doc/explain.schema.json; format_version changes when a field
// changes its name, type or meaning (fields may be added within a version).
//
// Numbering in the document is that of the text output: rows, columns and
// steps count from 1, columns in the order shown (first appearance). Every
// text is shown by the rule of workspace/printable.h: names as the text
// output shows them (display_name()), file names and messages as standard
// error shows them (printable()).
// The document is written with nlohmann/json.
#ifndef LOSSLESS_JOIN_EXPLAIN_JSON_H
#define LOSSLESS_JOIN_EXPLAIN_JSON_H

#include <string>
#include <vector>

#include "chase/explanation.h"
#include "driver/driver.h"
#include "driver/sink.h"

constexpr int explain_format_version = 2;

// Writes the document of ex on out, for the input called input_name in
// messages, with the warnings the reader gave about it. Ends with a line
// feed. Throws std::bad_alloc when memory runs out.
void write_explanation_document(const explanation& ex, const std::string& input_name,
                                const std::vector<run_error>& warnings, sink* out);

// The same document as a string.
std::string explanation_document(const explanation& ex, const std::string& input_name,
                                 const std::vector<run_error>& warnings);

// The document of a verdict alone, for the input called input_name, with
// the warnings the reader gave about it: the fields that open the
// explanation's document, made by the same code. Ends with a line feed.
std::string verdict_document(bool lossless, const std::string& input_name,
                             const std::vector<run_error>& warnings);

// The document of an input error: {"error": {"file", "line", "column",
// "message"}}, "line" null when e names no line, "column" there only when e
// has one. Ends with a line feed.
std::string error_document(const run_error& e);

// The document for the input text, read as a normal run reads a file (same
// checks, errors and warnings) and called "input": the explanation, or the
// error document when the input is refused or memory runs out.
std::string explain_text_as_json(const std::string& text);

#endif
