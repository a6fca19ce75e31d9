// The engine's functions as the WebAssembly module exports them to
// JavaScript (engine_api.js wraps them): each takes the input's bytes and
// returns a new buffer that the caller releases with lj_free().
#include <cstdlib>
#include <cstring>
#include <string>

#include <emscripten/emscripten.h>

#include "web/engine.h"

namespace {

// A copy of text in a buffer of its own, its length in *length; null when
// memory runs out.
char* to_buffer(const std::string& text, std::size_t* length) {
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer == nullptr) return nullptr;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *length = text.size();
    return buffer;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char* lj_report_bytes(const char* text, std::size_t size,
                                           std::size_t* length) {
    return to_buffer(report_bytes(std::string_view(text, size)), length);
}

EMSCRIPTEN_KEEPALIVE char* lj_explain_json(const char* text, std::size_t size,
                                           std::size_t* length) {
    return to_buffer(explain_json(std::string_view(text, size)), length);
}

EMSCRIPTEN_KEEPALIVE char* lj_verdict_json(const char* text, std::size_t size,
                                           std::size_t* length) {
    return to_buffer(verdict_json(std::string_view(text, size)), length);
}

EMSCRIPTEN_KEEPALIVE void lj_free(char* buffer) { std::free(buffer); }
}
