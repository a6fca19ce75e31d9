// The web page's engine: the input's bytes are read from memory by the
// command line's reader, decided by its chase and copied into its report.
// Nothing here decides anything of its own; it only turns the results into
// the texts the page receives.
#include "web/engine.h"

#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "chase/chase.h"
#include "driver/driver.h"
#include "driver/explain_json.h"
#include "driver/report.h"

namespace {

using json = nlohmann::json;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// A stream that reads text from memory, from its start to its end. An empty
// text is a one-byte buffer read from past its end, since a memory stream of
// no bytes cannot be opened everywhere. Returns null when memory runs out.
std::unique_ptr<std::FILE, file_closer> open_text(std::string_view text) {
    static const char nothing[] = " ";
    if (text.empty()) {
        std::unique_ptr<std::FILE, file_closer> f(fmemopen(const_cast<char*>(nothing), 1, "r"));
        if (f && std::fseek(f.get(), 1, SEEK_SET) != 0) f.reset();
        return f;
    }
    return std::unique_ptr<std::FILE, file_closer>(
        fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
}

// Reads text into *ws as a run reads its input. Returns false with *e set
// when the command line refuses the input. Throws std::bad_alloc.
bool read_text(std::string_view text, workspace* ws, run_error* e,
               std::vector<run_error>* warnings) {
    const auto in = open_text(text);
    if (!in) throw std::bad_alloc();
    return read_input(in.get(), web_input_name, ws, e, warnings);
}

// The line a message is about, or null for none.
json line_of(const run_error& e) { return e.line > 0 ? json(e.line) : json(nullptr); }

std::string out_of_memory_document() { return error_document({web_input_name, "out of memory"}); }

}  // namespace

std::string report_bytes(std::string_view text) {
    try {
        workspace ws;
        run_error e;
        if (!read_text(text, &ws, &e, nullptr)) return error_document(e);
        return report_text(text, is_lossless(ws));
    } catch (const std::bad_alloc&) {
        return out_of_memory_document();
    } catch (const std::length_error&) {
        return out_of_memory_document();
    }
}

std::string verdict_json(std::string_view text) {
    try {
        workspace ws;
        run_error e;
        std::vector<run_error> warnings;
        if (!read_text(text, &ws, &e, &warnings)) return error_document(e);
        const bool lossless = is_lossless(ws);
        json doc = {
            {"format_version", 1},
            {"input", web_input_name},
            {"lossless", lossless},
            {"verdict",
             {{"english", lossless ? "lossless" : "not lossless"},
              {"hungarian", lossless ? "vesztes\xc3\xa9gmentes" : "nem vesztes\xc3\xa9gmentes"}}}};
        json list = json::array();
        for (const run_error& w : warnings) {
            json item = {{"file", web_input_name}, {"line", line_of(w)}, {"message", w.what}};
            if (w.column > 0) item["column"] = w.column;
            list.push_back(item);
        }
        doc["warnings"] = list;
        return doc.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::bad_alloc&) {
        return out_of_memory_document();
    } catch (const std::length_error&) {
        return out_of_memory_document();
    }
}

std::string explain_json(std::string_view text) { return explain_text_as_json(std::string(text)); }
