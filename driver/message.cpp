// The located messages and their printing. A copy of a line is shown by the
// rule of printable(), with one exception: a tab is shown as a tab, and the
// caret line puts a tab where the line has one, so that the caret stands
// under its character whatever the terminal's tab stops. Every other piece
// takes the columns next_shown_piece() gives it.
#include "driver/message.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "workspace/printable.h"

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0U) == 0x80U; }

const char cut_mark[] = "...";

// Writes text as a line's copy is shown: by printable(), tabs kept.
void put_line_copy(std::string_view text, std::FILE* out) {
    for (std::size_t k = 0; k < text.size();) {
        if (text[k] == '\t') {
            std::fputc('\t', out);
            ++k;
            continue;
        }
        const shown_piece p = next_shown_piece(text, k);
        std::fputs(p.text, out);
        k += p.length;
    }
}

// Writes the line under the copy of text: blank up to byte caret, then '^'.
void put_caret_line(std::string_view text, std::size_t caret, std::FILE* out) {
    for (std::size_t k = 0; k < caret && k < text.size();) {
        if (text[k] == '\t') {
            std::fputc('\t', out);
            ++k;
            continue;
        }
        const shown_piece p = next_shown_piece(text, k);
        for (std::size_t w = 0; w < p.width; ++w) std::fputc(' ', out);
        k += p.length;
    }
    std::fputs("^\n", out);
}

void put_message(const run_error& e, const char* kind) {
    std::fputs("lossless-join: ", stderr);
    put_printable(e.where, stderr);
    if (e.line > 0) std::fprintf(stderr, ":%lld", static_cast<long long>(e.line));
    if (e.line > 0 && e.column > 0) std::fprintf(stderr, ":%lld", static_cast<long long>(e.column));
    std::fputs(": ", stderr);
    std::fputs(kind, stderr);
    put_printable(e.what, stderr);
    std::fputc('\n', stderr);
    if (e.column <= 0) return;
    put_line_copy(e.line_text, stderr);
    std::fputc('\n', stderr);
    put_caret_line(e.line_text, e.caret, stderr);
}

}  // namespace

std::string location(const run_error& e) {
    std::string text = e.where;
    if (e.line > 0) text += ":" + std::to_string(e.line);
    if (e.line > 0 && e.column > 0) text += ":" + std::to_string(e.column);
    return text;
}

run_error at_line(const std::string& file, std::int64_t line, std::string what) {
    run_error e;
    e.where = file;
    e.what = std::move(what);
    e.line = line;
    return e;
}

run_error at_column(const std::string& file, std::int64_t line, std::string_view text,
                    std::size_t offset, std::string what) {
    run_error e = at_line(file, line, std::move(what));
    e.column = static_cast<std::int64_t>(offset) + 1;
    if (!text.empty() && text.back() == '\r' && offset + 1 < text.size()) text.remove_suffix(1);
    std::size_t start = 0;
    std::size_t end = text.size();
    if (text.size() > shown_line_bytes) {
        start = offset > shown_line_bytes / 2 ? offset - shown_line_bytes / 2 : 0;
        while (start > 0 && is_continuation(text[start])) --start;
        end = std::min(text.size(), start + shown_line_bytes);
        while (end < text.size() && is_continuation(text[end])) --end;
    }
    if (start > 0) e.line_text = cut_mark;
    e.caret = e.line_text.size() + (offset - start);
    e.line_text.append(text.substr(start, end - start));
    if (end < text.size()) e.line_text += cut_mark;
    return e;
}

void print_error(const run_error& e) { put_message(e, ""); }

void print_warning(const run_error& w) { put_message(w, "warning: "); }
