// The one rule for showing bytes in messages (see printable.h), and the
// tables it needs: which characters print nothing, and how many terminal
// columns a printed one takes. The tables are small range lists kept here
// rather than a Unicode library, since the same code is built where no
// system library is at hand; they cover the characters that matter in
// attribute names and paths, not every script's every mark.
#include "workspace/printable.h"

#include <cstring>

namespace {

struct code_range {
    long first;
    long last;
};

template <std::size_t n>
bool in_ranges(const code_range (&ranges)[n], long c) {
    for (const code_range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

// Characters that print nothing or only blank space: Unicode spaces other
// than the ASCII one, zero-width characters, direction and other format
// marks, fillers, the byte-order mark, tags.
const code_range shows_nothing[] = {
    {0x00a0, 0x00a0}, {0x00ad, 0x00ad},   {0x034f, 0x034f},   {0x061c, 0x061c}, {0x115f, 0x1160},
    {0x1680, 0x1680}, {0x17b4, 0x17b5},   {0x180e, 0x180e},   {0x2000, 0x200f}, {0x2028, 0x202f},
    {0x205f, 0x206f}, {0x3000, 0x3000},   {0x3164, 0x3164},   {0xfeff, 0xfeff}, {0xffa0, 0xffa0},
    {0xfff9, 0xfffb}, {0x1d173, 0x1d17a}, {0xe0000, 0xe0fff},
};

// Characters a terminal shows two columns wide: the East Asian wide and
// fullwidth blocks and the common emoji.
const code_range wide[] = {
    {0x1100, 0x115f}, {0x2e80, 0x303e},   {0x3041, 0x33ff},   {0x3400, 0x4dbf},   {0x4e00, 0x9fff},
    {0xa000, 0xa4cf}, {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe30, 0xfe4f},   {0xff00, 0xff60},
    {0xffe0, 0xffe6}, {0x1f300, 0x1f64f}, {0x1f900, 0x1f9ff}, {0x20000, 0x3fffd},
};

// Combining marks, which take no column of their own.
const code_range combining[] = {
    {0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd}, {0x1ab0, 0x1aff},
    {0x1dc0, 0x1dff}, {0x20d0, 0x20ff}, {0xfe20, 0xfe2f},
};

const char hex_digits[] = "0123456789ABCDEF";
const char lower_hex_digits[] = "0123456789abcdef";

}  // namespace

long utf8_code_point(std::string_view text, std::size_t* length) {
    *length = 0;
    if (text.empty()) return -1;
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    std::size_t n = 0;
    long c = 0;
    unsigned low = 0x80;  // the least and greatest second byte for this lead
    unsigned high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        n = 2;
        c = lead & 0x1fL;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        n = 3;
        c = lead & 0x0fL;
        if (lead == 0xe0) low = 0xa0;   // shorter forms
        if (lead == 0xed) high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        n = 4;
        c = lead & 0x07L;
        if (lead == 0xf0) low = 0x90;   // shorter forms
        if (lead == 0xf4) high = 0x8f;  // beyond U+10FFFF
    } else {
        return -1;
    }
    if (text.size() < n) return -1;
    for (std::size_t j = 1; j < n; ++j) {
        const unsigned b = byte(j);
        if (b < (j == 1 ? low : 0x80) || b > (j == 1 ? high : 0xbf)) return -1;
        c = (c << 6) | static_cast<long>(b & 0x3f);
    }
    *length = n;
    return c;
}

shown_piece next_shown_piece(std::string_view text, std::size_t k, shown_in where) {
    shown_piece p;
    const auto c = static_cast<unsigned char>(text[k]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
        p.length = 1;
        p.text[0] = static_cast<char>(c);
        p.width = 1;
        return p;
    }
    std::size_t length = 0;
    const long code = c < 0x80 ? -1 : utf8_code_point(text.substr(k), &length);
    if (code >= 0xa0 && where == shown_in::message && in_ranges(shows_nothing, code)) {
        char digits[8];
        int count = 0;
        for (long rest = code; rest != 0 || count < 4; rest >>= 4)
            digits[count++] = hex_digits[rest & 15];
        std::size_t at = 0;
        for (const char* s = "<U+"; *s != '\0'; ++s) p.text[at++] = *s;
        while (count > 0) p.text[at++] = digits[--count];
        p.text[at++] = '>';
        p.length = length;
        p.width = at;
        return p;
    }
    if (code >= 0xa0) {  // printing something, or shown as it is anyway
        std::memcpy(p.text, text.data() + k, length);
        p.length = length;
        p.width = in_ranges(combining, code) ? 0 : in_ranges(wide, code) ? 2 : 1;
        return p;
    }
    p.text[0] = '\\';
    p.text[1] = 'x';
    p.text[2] = lower_hex_digits[c >> 4];
    p.text[3] = lower_hex_digits[c & 15];
    p.length = 1;
    p.width = 4;
    return p;
}

namespace {

std::string shown(std::string_view text, shown_in where) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size();) {
        const shown_piece p = next_shown_piece(text, k, where);
        out += p.text;
        k += p.length;
    }
    return out;
}

}  // namespace

std::string printable(std::string_view text) { return shown(text, shown_in::message); }

std::string display_name(std::string_view name) { return shown(name, shown_in::explanation); }

void put_printable(std::string_view text, std::FILE* out) {
    for (std::size_t k = 0; k < text.size();) {
        const shown_piece p = next_shown_piece(text, k);
        std::fputs(p.text, out);
        k += p.length;
    }
}
