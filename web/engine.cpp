// The web page's engine: the input's bytes are read from memory by the
// command line's reader, decided by its chase, and copied into its report or
// explained by its explanation. Nothing here decides anything of its own.
#include "web/engine.h"

#include <new>
#include <stdexcept>
#include <vector>

#include "driver/explain_json.h"
#include "driver/input.h"
#include "driver/report.h"
#include "driver/run.h"

namespace {

// Reads text into *ws as a run reads its input, called input_text_name,
// and checks that its chase fits in memory (its verdict is then decided, as
// a run decides it, by decide_lossless(), within the same row limit). Returns false with *e set
// when the command line refuses the input. Throws std::bad_alloc.
bool load_text(const std::string& text, workspace* ws, run_error* e,
               std::vector<run_error>* warnings) {
    input_file in;
    return load_input_text(text, &in, ws, e, warnings);
}

}  // namespace

std::string report_bytes(std::string_view text) {
    const std::string input(text);
    run_error e;
    try {
        workspace ws;
        bool lossless = false;
        if (!load_text(input, &ws, &e, nullptr) ||
            !decide_lossless(ws, input_text_name, &lossless, &e))
            return error_document(e);
        return report_text(input, lossless);
    } catch (const std::bad_alloc&) {
        e = {input_text_name, "out of memory"};
    } catch (const std::length_error&) {
        e = {input_text_name, "out of memory"};
    }
    return error_document(e);
}

std::string verdict_json(std::string_view text) {
    const std::string input(text);
    run_error e;
    try {
        workspace ws;
        std::vector<run_error> warnings;
        bool lossless = false;
        if (!load_text(input, &ws, &e, &warnings) ||
            !decide_lossless(ws, input_text_name, &lossless, &e))
            return error_document(e);
        return verdict_document(lossless, input_text_name, warnings);
    } catch (const std::bad_alloc&) {
        e = {input_text_name, "out of memory"};
    } catch (const std::length_error&) {
        e = {input_text_name, "out of memory"};
    }
    return error_document(e);
}

std::string explain_json(std::string_view text) { return explain_text_as_json(std::string(text)); }
