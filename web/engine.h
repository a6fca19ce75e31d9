// The engine behind the web page: the answers the page shows, each computed
// from the input's bytes held in memory by the same reader (with the same
// memory check), chase, report and explanation as the command line's, so
// that the page cannot disagree with the command line on any input.
//
// The input is called "input" (input_text_name) in every message and
// document. The functions take any bytes (not only UTF-8) and never throw:
// running out of memory is the command line's "out of memory" error.
#ifndef LOSSLESS_JOIN_WEB_ENGINE_H
#define LOSSLESS_JOIN_WEB_ENGINE_H

#include <string>
#include <string_view>

// The report that `lossless-join INPUT REPORT` writes for an input of these
// bytes, byte for byte; on an input the command line refuses, the error
// document of --explain --json ({"error": {"file": "input", "line": ...}})
// instead, as UTF-8 JSON text. (A valid input may itself look like that
// document: tell the two apart by verdict_json(), which is an error document
// exactly when the input is refused.)
std::string report_bytes(std::string_view text);

// The normal run's verdict as a JSON document: the fields "format_version",
// "input", "lossless", "verdict" and "warnings" of the explanation document,
// or the error document as report_bytes() gives it. It stands in for the
// explanation when --explain cannot show an input that a normal run decides.
std::string verdict_json(std::string_view text);

// The explanation document of `lossless-join --explain --json INPUT` for an
// input of these bytes, as UTF-8 JSON text, or the error document as
// report_bytes() gives it.
std::string explain_json(std::string_view text);

#endif
