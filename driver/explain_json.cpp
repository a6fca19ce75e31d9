// The explanation as a JSON document; see explain_json.h. Keys keep the
// order they are written in (ordered_json), the order the text shows them.
//
// Every text in the document is the library's: made as a value and dumped.
// The tableaux are most of the document: up to 200 x 60 cells each, one
// after every pass. Made as a tree of values, each cell would cost a few
// allocations and its dump, and the whole tree would be held at once. So:
//   - The document's tree holds a placeholder for each large part (a pass,
//     a tableau, a list of names, the dependencies, ...): a string that no
//     other value can hold, since every text in the document is shown by
//     the rule of printable(), which leaves no control character. While the
//     tree's text is written out, each placeholder is replaced by its part.
//   - A part is written from forms: the library's text of a value of that
//     kind (a list, a step, a dependency) made once with placeholders for
//     what it holds, cut at them.
//   - What a part holds again and again (a name, a number) is made by the
//     library the first time and kept, its text copied every later time.
//     Names, dependency lines and numbers are made many at once, as one
//     list cut at its separators. Names and lines are kept in order, so
//     that a run of them (the quiet lines of a pass, a closure) is one
//     copy; a number is kept in a block of fixed size, copied whole.
//   - A cell is written in four pieces cut from the form of a cell and the
//     texts above: two that depend on its symbol and two on its column and
//     mark, each kept in a block of fixed size and copied whole, straight
//     into the output's buffer; a step likewise, from blocks. So the
//     tableaux, most of the document, cost no memory of their own beyond a
//     few pieces per row and column.
//   - A cell is an array, [symbol, distinguished, row, column], with
//     whether the pass changed it in a pass's tableau: the document of a
//     200 x 60 input of 59 passes is 27 MB this way, 64 MB with a cell an
//     object of named fields.
#include "driver/explain_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "driver/explain.h"
#include "driver/run.h"
#include "workspace/printable.h"

namespace {

using json = nlohmann::ordered_json;

// An object holding keys, in this order, each null. An ordered object keeps
// its members in a vector whose growth copies them (a const key cannot be
// moved), so every object is made with all its keys first and filled after.
json object_of(std::initializer_list<const char*> keys) {
    json object = json::object();
    object.get_ref<json::object_t&>().reserve(keys.size());
    for (const char* key : keys) object[key] = nullptr;
    return object;
}

// A part of the document written in place of its placeholder.
enum class part_kind {
    pass,          // a pass, with placeholders for its steps and its tableau
    steps,         // the steps of a pass
    quiet,         // the lines of the dependencies that did nothing in a pass
    tableau,       // a tableau
    pass_tableau,  // the tableau a pass left, or the initial one
    columns,       // the columns of the input, as shown
    rows,          // the rows of the input, as shown
    dependencies,  // the dependencies
    preservation,  // dependency preservation, by dependency
};
struct placed_part {
    part_kind kind = part_kind::tableau;
    std::int32_t pass = 0;       // the pass, from 1, of a pass, its steps or its tableau (0:
                                 // the initial one)
    const tableau* t = nullptr;  // a tableau
};

// The text of a kind of value as the library writes it, with a placeholder
// for each value it holds, cut at them: pieces[k] comes before value k, the
// last piece after the last value.
struct cut_text {
    std::vector<std::string> pieces;
};

// A text the library made, kept in document_view::kept: [begin, begin +
// size). Size 0: not made yet (the library makes no empty text).
struct kept_text {
    std::size_t begin = 0;
    std::size_t size = 0;
};

// How a cell of a tableau is marked: not at all, or (in a pass's tableau)
// as unchanged or changed by the pass.
enum class cell_mark { none, unchanged, changed };

// Numbers below this are kept once made.
constexpr std::int64_t kept_numbers = std::int64_t{1} << 16;

// A short text in a block of short_text_room bytes, copied as a whole
// block: what lies past its size is overwritten by the next text written,
// or left past the end of what is written.
constexpr std::size_t short_text_room = 16;
struct short_text {
    char bytes[short_text_room] = {};
    std::size_t size = 0;
};

// A kept number's text in a block of short_text_room bytes, copied as a
// whole block like a short_text, its size in the block's last byte: 0 when
// not made yet, unfit_number when it does not fit.
constexpr std::uint8_t unfit_number = 0xff;
struct number_slot {
    char bytes[short_text_room - 1] = {};
    std::uint8_t size = 0;
};
static_assert(sizeof(number_slot) == short_text_room, "a number's slot is one block");

// A piece of a step's form in a block of piece_room bytes, copied as a
// whole block like a short_text.
constexpr std::size_t piece_room = 48;
struct piece_text {
    char bytes[piece_room] = {};
    std::size_t size = 0;
};

// A cell's text, by its form, in four pieces: from the form's opening
// (after the list separator when separated) to the column in the symbol's
// name; that column; from there to the cell's column; from the cell's
// column to its end, which holds how it is marked. The first and the third
// depend on the symbol only, the others on the column and the mark.
struct symbol_cells {
    bool fits = false;    // made, and every piece fits in a short_text
    short_text first[2];  // by separated
    short_text middle;
};
struct column_cells {
    short_text name;
    short_text last[3];  // by mark
};

// What the document is made from, and what it is written with: the
// explanation and the names as shown, the parts the tree stands in for, the
// forms and the kept texts.
struct document_view {
    const explanation* ex = nullptr;
    sink* out = nullptr;
    std::vector<std::string> names;  // by column, display_name()
    bool separated = false;
    std::int32_t shown_rows = 0;  // rows and columns of the tableaux given
    std::int32_t shown_cols = 0;
    std::vector<placed_part> parts;  // by placeholder number
    std::vector<char> active;        // write_quiet_lines()

    // Forms (make_forms()).
    cut_text list;          // a list of two: its opening, separator and close
    cut_text tableau_form;  // a tableau around its rows and its added rows
    cut_text column_form;   // a column of the input: its name and line
    cut_text row_form;      // a row of the input: its line and schema
    cut_text equate_step;
    cut_text add_row_step;
    cut_text dependency_forms[2];    // by kind: functional, multivalued
    cut_text preservation_forms[2];  // by preserved
    cut_text cell_forms[3];          // by mark

    // Texts kept, all in one string, and where each is.
    std::string kept;
    // Names and lines are items of lists, kept with the separator before
    // them (keep_items()); numbers in slots (number_in_slot()).
    std::vector<kept_text> name_texts;  // by column, in the order shown
    std::vector<kept_text> line_texts;  // by dependency: its line, in order
    std::vector<number_slot> numbers;   // by value, below kept_numbers
    // make_numbers(): a block's numbers, where their texts are kept a while
    json::array_t number_list;
    std::vector<kept_text> number_kept;
    std::vector<kept_text*> number_kept_at;
    std::string true_text;  // the library's true, false and null
    std::string false_text;
    std::string null_text;
    std::string number_scratch;  // a number's text when not kept
    std::string cell_scratch;    // a cell's text when not written in pieces
    // How the library writes a symbol's name (learn_symbol_text()).
    bool plain_symbols = false;
    std::string symbol_open;
    std::string symbol_close;
    // The pieces of cells (make_cell_pieces()), when cells are written so:
    // by symbol + 1 for the symbols of the rows shown and the repair's row,
    // made when first needed; by position shown.
    bool cells_in_pieces = false;
    std::vector<symbol_cells> symbol_pieces;
    symbol_cells other_symbol;  // the pieces of a symbol past those
    std::vector<column_cells> column_pieces;
    // The pieces of the steps' forms in blocks, by kind (equate, add_row),
    // when every one fits (steps_in_blocks, make_step_pieces()).
    std::vector<piece_text> step_pieces[2];
    // Whether the pieces of every symbol of symbol_pieces are made and fit
    // (all_pieces_fit()): -1 not known yet.
    int all_fit = -1;
    bool steps_in_blocks = false;
    std::vector<char> listed;  // write_preservation()
};

// The placeholder of part number k begins with this character.
constexpr char placeholder_mark = '\x01';
// ... which the library writes as these characters, after a quote.
constexpr std::string_view placeholder_written = "\"\\u0001";

// The placeholder of number k.
json placeholder(std::size_t k) { return std::string(1, placeholder_mark) + std::to_string(k); }

// Finds the first placeholder in text from byte from on: true with its
// bytes [*begin, *end) and its number in *k, or false.
bool find_placeholder(std::string_view text, std::size_t from, std::size_t* begin, std::size_t* end,
                      std::size_t* k) {
    *begin = text.find(placeholder_written, from);
    if (*begin == std::string_view::npos) return false;
    *k = 0;
    for (*end = *begin + placeholder_written.size(); text[*end] != '"'; ++*end)
        *k = *k * 10 + static_cast<std::size_t>(text[*end] - '0');
    ++*end;
    return true;
}

// The text of doc, made by the library, cut at its placeholders, which must
// be numbered in order from 0.
cut_text cut_at_placeholders(const json& doc) {
    const std::string text = doc.dump();
    cut_text cut;
    std::size_t at = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t k = 0;
    while (find_placeholder(text, at, &begin, &end, &k)) {
        cut.pieces.push_back(text.substr(at, begin - at));
        at = end;
    }
    cut.pieces.push_back(text.substr(at));
    return cut;
}

std::int32_t shown_position(const document_view& v, std::int32_t c) {
    return v.ex->position[static_cast<std::size_t>(c)];
}

void put(document_view* v, std::string_view text) { sink_put(v->out, text); }

// Writes the kept item in slot, from the separator on when separated.
void put_kept_item(document_view* v, const kept_text& slot, bool separated) {
    const std::size_t skip = separated ? 0 : v->list.pieces[1].size();
    sink_put(v->out, v->kept.data() + slot.begin + skip, slot.size - skip);
}

// Writes the kept items in slots [first, last], which lie one after the
// other, from the first one's separator on when separated.
void put_kept_items(document_view* v, const kept_text& first, const kept_text& last,
                    bool separated) {
    const std::size_t skip = separated ? 0 : v->list.pieces[1].size();
    sink_put(v->out, v->kept.data() + first.begin + skip,
             last.begin + last.size - first.begin - skip);
}

// Sets *t to the parts one after the other; false when they do not fit.
bool set_short(short_text* t, std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    if (size > short_text_room) return false;
    char* at = t->bytes;
    for (const std::string_view part : parts) {
        std::copy(part.begin(), part.end(), at);
        at += part.size();
    }
    t->size = size;
    return true;
}

// Keeps the texts of the items of a list, each with the list separator
// before it, one after the other: *texts[k] for items[k]. The library
// writes the list once, and its text between its opening and its close is
// kept after a separator as it is, then cut at the separators, which no
// item's text holds (numbers; names, which hold no comma); should the
// pieces not match the items, each item is made alone.
void keep_items(document_view* v, const json& items, const std::vector<kept_text*>& texts) {
    const std::string& open = v->list.pieces[0];
    const std::string& separator = v->list.pieces[1];
    const std::string& close = v->list.pieces[2];
    const std::string text = items.dump();
    const std::size_t base = v->kept.size();
    v->kept += separator;
    v->kept.append(text, open.size(), text.size() - open.size() - close.size());
    const std::string_view kept(v->kept);
    std::size_t at = base;
    std::size_t k = 0;
    for (; k < texts.size() && at < kept.size(); ++k) {
        const std::size_t from = at + separator.size();
        const std::size_t end = std::min(
            separator.size() == 1 ? kept.find(separator[0], from) : kept.find(separator, from),
            kept.size());
        *texts[k] = {at, end - at};
        at = end;
    }
    if (k == texts.size() && at == kept.size()) return;
    v->kept.resize(base);
    for (k = 0; k < texts.size(); ++k) {
        const std::size_t begin = v->kept.size();
        v->kept += separator;
        v->kept += items[k].dump();
        *texts[k] = {begin, v->kept.size() - begin};
    }
}

// Numbers are kept in blocks of this many, made together.
constexpr std::int64_t number_block = 256;

// Makes the texts of the numbers from first, a block of them, in their
// slots: the library writes them as one list, kept only until each is in
// its slot.
void make_numbers(document_view* v, std::int64_t first) {
    // One list of numbers serves every block, its values set in place.
    if (v->number_list.empty()) {
        v->number_list.resize(number_block, json(std::int64_t{0}));
        v->number_kept.resize(number_block);
        for (kept_text& text : v->number_kept) v->number_kept_at.push_back(&text);
    }
    for (std::size_t i = 0; i < v->number_list.size(); ++i)
        *v->number_list[i].get_ptr<json::number_integer_t*>() =
            first + static_cast<std::int64_t>(i);
    json numbers(std::move(v->number_list));
    json::array_t& list = numbers.get_ref<json::array_t&>();
    const std::size_t base = v->kept.size();
    keep_items(v, numbers, v->number_kept_at);
    const std::size_t separator = v->list.pieces[1].size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const kept_text& text = v->number_kept[i];
        number_slot& slot = v->numbers[static_cast<std::size_t>(first) + i];
        const std::size_t size = text.size - separator;
        if (size == 0 || size >= unfit_number || size > sizeof slot.bytes) {
            slot.size = unfit_number;
            continue;
        }
        std::memcpy(slot.bytes, v->kept.data() + text.begin + separator, size);
        slot.size = static_cast<std::uint8_t>(size);
    }
    v->kept.resize(base);
    v->number_list = std::move(list);
}

// number_in_slot() when n's text is not made yet, or not in a slot.
[[gnu::noinline]] const number_slot* number_in_slot_otherwise(document_view* v, std::int64_t n) {
    if (n < 0 || n >= kept_numbers) return nullptr;
    const auto k = static_cast<std::size_t>(n);
    if (v->numbers.size() <= k) v->numbers.resize((k / number_block + 1) * number_block);
    if (v->numbers[k].size == 0) make_numbers(v, n - n % number_block);
    const number_slot& slot = v->numbers[k];
    return slot.size != unfit_number ? &slot : nullptr;
}

// The slot of n's text, made with its block when not made yet; valid
// until the next number is made. Null when n is not kept or its text does
// not fit.
inline const number_slot* number_in_slot(document_view* v, std::int64_t n) {
    const auto k = static_cast<std::uint64_t>(n);  // a negative n is past every slot
    if (k < v->numbers.size() && v->numbers[k].size != 0 && v->numbers[k].size != unfit_number)
        return &v->numbers[k];
    return number_in_slot_otherwise(v, n);
}

// The text of n as the library writes it, valid until the next number is
// made.
std::string_view number_text(document_view* v, std::int64_t n) {
    const number_slot* const slot = number_in_slot(v, n);
    if (slot != nullptr) return {slot->bytes, slot->size};
    v->number_scratch = json(n).dump();
    return v->number_scratch;
}

// Writes n as the library writes it.
void put_number(document_view* v, std::int64_t n) { put(v, number_text(v, n)); }

// Keeps the texts of every name, in the order shown, and of every
// dependency's line, in list order.
void keep_names_and_lines(document_view* v) {
    const explanation& ex = *v->ex;
    json names = json::array();
    std::vector<kept_text*> texts;
    for (const std::int32_t c : ex.order) {
        names.push_back(v->names[static_cast<std::size_t>(c)]);
        texts.push_back(&v->name_texts[static_cast<std::size_t>(c)]);
    }
    keep_items(v, names, texts);
    json lines = json::array();
    texts.clear();
    for (std::size_t d = 0; d < ex.dependencies.size(); ++d) {
        lines.push_back(ex.dependencies[d].line);
        texts.push_back(&v->line_texts[d]);
    }
    keep_items(v, lines, texts);
}

// Writes the line of dependency d, as the library writes it, as an item of
// a list, after the separator when separated.
void put_line(document_view* v, std::int32_t d, bool separated) {
    put_kept_item(v, v->line_texts[static_cast<std::size_t>(d)], separated);
}

// A cell: its symbol as text and as parts, [symbol, distinguished, row,
// column], and whether the pass changed it when marked. The values are
// given as the library's values, so that the form of a cell is made by the
// same code, with placeholders.
json cell_value(json symbol, json distinguished, json row, json column, cell_mark mark) {
    json cell = json::array();
    cell.get_ref<json::array_t&>().reserve(5);
    cell.push_back(std::move(symbol));
    cell.push_back(std::move(distinguished));
    cell.push_back(std::move(row));
    cell.push_back(std::move(column));
    if (mark != cell_mark::none) cell.push_back(mark == cell_mark::changed);
    return cell;
}

json cell_json(const document_view& v, std::int32_t symbol, std::int32_t c) {
    const std::int32_t k = shown_position(v, c);
    const bool distinguished = symbol == distinguished_symbol;
    return cell_value(symbol_name(symbol, k, v.separated), distinguished,
                      distinguished ? json(nullptr) : json(std::int64_t{symbol} + 1),
                      std::int64_t{k} + 1, cell_mark::none);
}

// The form of a cell by how it is marked.
const cut_text& cell_form(const document_view& v, cell_mark mark) {
    return v.cell_forms[static_cast<std::size_t>(mark)];
}

// The characters of a symbol's name (symbol_name()).
constexpr std::string_view symbol_characters = "ab0123456789,";

// Learns how the library writes a string of symbol_characters: when as
// they are, between an opening and a closing text (the quotes), a symbol's
// name is written between those; else each name is dumped alone.
void learn_symbol_text(document_view* v) {
    const std::string text = json(std::string(symbol_characters)).dump();
    const std::size_t at = text.find(symbol_characters);
    v->plain_symbols = at != std::string::npos;
    if (!v->plain_symbols) return;
    v->symbol_open = text.substr(0, at);
    v->symbol_close = text.substr(at + symbol_characters.size());
}

// Appends to *text the text of the cell of symbol at position k shown,
// marked mark, from its form: its pieces and the texts of its values, made
// in one piece.
void append_cell(document_view* v, std::int32_t symbol, std::int32_t k, cell_mark mark,
                 std::string* text) {
    const std::vector<std::string>& pieces = cell_form(*v, mark).pieces;
    const bool distinguished = symbol == distinguished_symbol;
    // Both numbers are made before either text is taken: making one may
    // move the kept texts.
    const std::int64_t row = std::int64_t{symbol} + 1;
    const std::int64_t column = std::int64_t{k} + 1;
    if (!distinguished) number_text(v, row);
    number_text(v, column);
    std::string name = symbol_name(symbol, k, v->separated);
    if (v->plain_symbols) {
        name.insert(0, v->symbol_open);
        name += v->symbol_close;
    } else {
        name = json(name).dump();
    }
    const std::string_view parts[] = {
        pieces[0], name,
        pieces[1], distinguished ? v->true_text : v->false_text,
        pieces[2], distinguished ? std::string_view(v->null_text) : number_text(v, row),
        pieces[3], number_text(v, column),
        pieces[4],
    };
    for (const std::string_view part : parts) text->append(part);
}

// Copies the block of t to at, which has room for it; returns the end of
// t's text.
char* put_short(char* at, const short_text& t) {
    std::memcpy(at, t.bytes, short_text_room);
    return at + t.size;
}

// Makes the pieces of the cells of symbol (symbol_cells).
void make_symbol_cells(document_view* v, std::int32_t symbol, symbol_cells* cells) {
    const std::vector<std::string>& pieces = cell_form(*v, cell_mark::none).pieces;
    const bool distinguished = symbol == distinguished_symbol;
    char head[symbol_name_room];
    const std::string_view head_text(
        head, static_cast<std::size_t>(put_symbol_head(symbol, v->separated, head) - head));
    cells->fits =
        set_short(&cells->first[0], {pieces[0], v->symbol_open, head_text}) &&
        set_short(&cells->first[1], {v->list.pieces[1], pieces[0], v->symbol_open, head_text}) &&
        set_short(&cells->middle, {v->symbol_close, pieces[1],
                                   distinguished ? v->true_text : v->false_text, pieces[2],
                                   distinguished ? std::string_view(v->null_text)
                                                 : number_text(v, std::int64_t{symbol} + 1),
                                   pieces[3]});
}

// Decides whether cells are written in pieces, and makes the pieces of the
// columns: so when the library writes a symbol's name as it is and a cell
// alike up to its column whatever its mark, and every piece fits.
void make_cell_pieces(document_view* v) {
    const std::vector<std::string>& unmarked = cell_form(*v, cell_mark::none).pieces;
    v->cells_in_pieces = v->plain_symbols;
    for (const cell_mark mark : {cell_mark::unchanged, cell_mark::changed}) {
        const std::vector<std::string>& pieces = cell_form(*v, mark).pieces;
        v->cells_in_pieces = v->cells_in_pieces && pieces.size() == unmarked.size() &&
                             std::equal(pieces.begin(), pieces.end() - 1, unmarked.begin());
    }
    if (!v->cells_in_pieces) return;
    v->column_pieces.resize(static_cast<std::size_t>(v->shown_cols));
    for (std::int32_t k = 0; k < v->shown_cols; ++k) {
        column_cells& column = v->column_pieces[static_cast<std::size_t>(k)];
        char name[symbol_name_room];
        v->cells_in_pieces =
            v->cells_in_pieces &&
            set_short(&column.name,
                      {std::string_view(
                          name, static_cast<std::size_t>(put_symbol_column(k, name) - name))});
        for (const cell_mark mark : {cell_mark::none, cell_mark::unchanged, cell_mark::changed})
            v->cells_in_pieces =
                v->cells_in_pieces &&
                set_short(&column.last[static_cast<std::size_t>(mark)],
                          {number_text(v, std::int64_t{k} + 1), cell_form(*v, mark).pieces[4]});
    }
    // The symbols of the rows shown and of the repair's row.
    if (v->cells_in_pieces) v->symbol_pieces.resize(static_cast<std::size_t>(v->shown_rows) + 2);
}

// Writes a cell from the pieces of its symbol and its column.
// The room a cell written in pieces takes in the output's buffer.
constexpr std::size_t cell_room = 4 * short_text_room;

// Writes a cell from the pieces of its symbol and its column at at, which
// has cell_room bytes; returns the end of the cell's text.
[[gnu::always_inline]] inline char* put_cell_pieces_at(char* at, const symbol_cells& cells,
                                                       const column_cells& column, cell_mark mark,
                                                       bool separated) {
    at = put_short(at, cells.first[separated ? 1 : 0]);
    at = put_short(at, column.name);
    at = put_short(at, cells.middle);
    return put_short(at, column.last[static_cast<std::size_t>(mark)]);
}

// Writes a cell from the pieces of its symbol and its column.
void put_cell_pieces(document_view* v, const symbol_cells& cells, const column_cells& column,
                     cell_mark mark, bool separated) {
    char* const begin = sink_room(v->out, cell_room);
    char* const end = put_cell_pieces_at(begin, cells, column, mark, separated);
    sink_advance(v->out, static_cast<std::size_t>(end - begin));
}

// put_cell() when the pieces of the cell's symbol are not made: makes them
// and writes the cell from them, or else writes it whole.
[[gnu::noinline]] void put_cell_otherwise(document_view* v, std::int32_t symbol, std::int32_t k,
                                          cell_mark mark, bool separated) {
    if (v->cells_in_pieces && k < v->shown_cols) {
        const auto index = static_cast<std::size_t>(std::int64_t{symbol} + 1);
        symbol_cells* const cells =
            index < v->symbol_pieces.size() ? &v->symbol_pieces[index] : &v->other_symbol;
        make_symbol_cells(v, symbol, cells);
        if (cells->fits) {
            put_cell_pieces(v, *cells, v->column_pieces[static_cast<std::size_t>(k)], mark,
                            separated);
            return;
        }
    }
    v->cell_scratch.clear();
    if (separated) v->cell_scratch += v->list.pieces[1];
    append_cell(v, symbol, k, mark, &v->cell_scratch);
    put(v, v->cell_scratch);
}

// Writes the cell of symbol at position k shown as cell_value() makes it,
// marked mark, as an item of a list, after the separator when separated.
[[gnu::always_inline]] inline void put_cell(document_view* v, std::int32_t symbol, std::int32_t k,
                                            cell_mark mark, bool separated) {
    const auto index = static_cast<std::size_t>(std::int64_t{symbol} + 1);
    if (index < v->symbol_pieces.size() && v->symbol_pieces[index].fits && k < v->shown_cols) {
        put_cell_pieces(v, v->symbol_pieces[index], v->column_pieces[static_cast<std::size_t>(k)],
                        mark, separated);
        return;
    }
    put_cell_otherwise(v, symbol, k, mark, separated);
}

// Whether the pieces of every symbol of the rows shown and of the repair's
// row fit, making those not made yet.
bool all_pieces_fit(document_view* v) {
    if (v->all_fit < 0) {
        v->all_fit = v->cells_in_pieces ? 1 : 0;
        for (std::size_t i = 0; i < v->symbol_pieces.size() && v->all_fit == 1; ++i) {
            symbol_cells& cells = v->symbol_pieces[i];
            if (!cells.fits) make_symbol_cells(v, static_cast<std::int32_t>(i) - 1, &cells);
            v->all_fit = cells.fits ? 1 : 0;
        }
    }
    return v->all_fit == 1;
}

// Names of columns, in the order given.
json name_list(const document_view& v, const std::vector<std::int32_t>& columns) {
    json list = json::array();
    for (std::int32_t c : columns) list.push_back(v.names[static_cast<std::size_t>(c)]);
    return list;
}

// Columns in the order shown.
std::vector<std::int32_t> shown_order(const document_view& v, std::vector<std::int32_t> columns) {
    std::sort(columns.begin(), columns.end(), [&v](std::int32_t a, std::int32_t b) {
        return shown_position(v, a) < shown_position(v, b);
    });
    return columns;
}

// The placeholder of part p.
json placeholder(document_view* v, placed_part p) {
    v->parts.push_back(p);
    return placeholder(v->parts.size() - 1);
}

// Writes the items [0, count) as a list, put_item(k) writing item k.
template <typename Put_item>
void put_list(document_view* v, std::size_t count, const Put_item& put_item) {
    put(v, v->list.pieces[0]);
    for (std::size_t k = 0; k < count; ++k) {
        if (k != 0) put(v, v->list.pieces[1]);
        put_item(k);
    }
    put(v, v->list.pieces[2]);
}

// Writes the names of columns as a list.
void write_names(document_view* v, const std::vector<std::int32_t>& columns) {
    put(v, v->list.pieces[0]);
    for (std::size_t k = 0; k < columns.size(); ++k) {
        put_kept_item(v, v->name_texts[static_cast<std::size_t>(columns[k])], k != 0);
    }
    put(v, v->list.pieces[2]);
}

// The shown part of t: every row when the tableau is shown in full (with
// the rows a multivalued dependency added), else the rows and columns within
// the display limit, and the numbers of the rows the chase added. With
// before, each cell says whether it changed. In the tree, a placeholder.
json tableau_json(document_view* v, const tableau& t) {
    return placeholder(v, {part_kind::tableau, 0, &t});
}

// The tableau pass left (0: the initial one) as tableau_json() describes it,
// each cell saying whether the pass changed it.
json pass_tableau_json(document_view* v, std::int32_t pass) {
    return placeholder(v, {part_kind::pass_tableau, pass, nullptr});
}

// Writes t, compared with before when not null, as tableau_json() describes
// it.
template <typename Cell>
void write_tableau(document_view* v, const tableau_cells<Cell>& t,
                   const tableau_cells<Cell>* before) {
    const explanation& ex = *v->ex;
    const std::int32_t shown_rows = ex.shown_in_full ? t.rows : std::min(t.rows, v->shown_rows);
    const bool marked = before != nullptr;
    const auto cols = static_cast<std::size_t>(v->shown_cols);
    // By position shown: the column's cells, and those each cell is compared
    // with for its mark in a row the tableau before held (its own otherwise,
    // which marks nothing).
    std::vector<const Cell*> now(cols);
    std::vector<const Cell*> was(cols);
    for (std::size_t k = 0; k < cols; ++k) {
        now[k] = t.column(ex.order[k]);
        was[k] = marked ? before->column(ex.order[k]) : now[k];
    }
    const cell_mark same = marked ? cell_mark::unchanged : cell_mark::none;
    const symbol_cells* const pieces = v->symbol_pieces.data();
    const std::size_t made = v->symbol_pieces.size();
    // Whether every cell is written from pieces made: a kept tableau shown
    // in full holds only symbols of its rows shown.
    const bool every_piece = std::is_same<Cell, std::uint8_t>::value && ex.shown_in_full &&
                             t.rows <= explain_max_rows && all_pieces_fit(v);
    put(v, v->tableau_form.pieces[0]);
    put_list(v, static_cast<std::size_t>(shown_rows), [&](std::size_t r) {
        const std::vector<const Cell*>& prior =
            marked && r < static_cast<std::size_t>(before->rows) ? was : now;
        put(v, v->list.pieces[0]);
        if (every_piece) {
            // A kept tableau's symbols are those of its rows shown.
            char* const begin = sink_room(v->out, cols * cell_room);
            char* at = begin;
            for (std::size_t k = 0; k < cols; ++k) {
                const Cell cell = now[k][r];
                at = put_cell_pieces_at(at, pieces[symbol_index(cell)], v->column_pieces[k],
                                        prior[k][r] != cell ? cell_mark::changed : same, k != 0);
            }
            sink_advance(v->out, static_cast<std::size_t>(at - begin));
            put(v, v->list.pieces[2]);
            return;
        }
        // The cells whose symbols' pieces are made are written one after the
        // other in the room of the rest of the row (at most 60 cells).
        std::size_t k = 0;
        while (k < cols) {
            char* const begin = sink_room(v->out, (cols - k) * cell_room);
            char* at = begin;
            Cell cell = 0;
            cell_mark mark = same;
            for (; k < cols; ++k) {
                cell = now[k][r];
                mark = prior[k][r] != cell ? cell_mark::changed : same;
                const std::size_t index = symbol_index(cell);
                if (index >= made || !pieces[index].fits) break;
                at = put_cell_pieces_at(at, pieces[index], v->column_pieces[k], mark, k != 0);
            }
            sink_advance(v->out, static_cast<std::size_t>(at - begin));
            if (k == cols) break;
            put_cell_otherwise(v, symbol_in(cell), static_cast<std::int32_t>(k), mark, k != 0);
            ++k;
        }
        put(v, v->list.pieces[2]);
    });
    put(v, v->tableau_form.pieces[1]);
    const std::int32_t first_added = std::min(ex.rows, shown_rows);
    put_list(v, static_cast<std::size_t>(shown_rows - first_added),
             [v, first_added](std::size_t k) {
                 put_number(v, std::int64_t{first_added} + static_cast<std::int64_t>(k) + 1);
             });
    put(v, v->tableau_form.pieces[2]);
}

// A row by column, as cells in the order shown.
json cells_json(const document_view& v, const std::vector<std::int32_t>& cells) {
    json out = json::array();
    for (std::int32_t c : v.ex->order)
        out.push_back(cell_json(v, cells[static_cast<std::size_t>(c)], c));
    return out;
}

// A message's place and text: file, line (null when none), column (only
// when it has one), message, shown as standard error shows them.
json message_json(const run_error& e) {
    json out = e.column > 0 ? object_of({"file", "line", "column", "message"})
                            : object_of({"file", "line", "message"});
    out["file"] = printable(e.where);
    out["line"] = e.line > 0 ? json(e.line) : json(nullptr);
    if (e.column > 0) out["column"] = e.column;
    out["message"] = printable(e.what);
    return out;
}

json warnings_json(const std::vector<run_error>& warnings) {
    json out = json::array();
    for (const run_error& w : warnings) out.push_back(message_json(w));
    return out;
}

// Writes the columns of the input as shown: each its name and the line
// of its first appearance.
void write_columns(document_view* v) {
    const explanation& ex = *v->ex;
    const std::vector<std::string>& pieces = v->column_form.pieces;
    put_list(v, static_cast<std::size_t>(v->shown_cols), [v, &ex, &pieces](std::size_t k) {
        const auto c = static_cast<std::size_t>(ex.order[k]);
        put(v, pieces[0]);
        put_kept_item(v, v->name_texts[c], false);
        put(v, pieces[1]);
        put_number(v, ex.first_line[c]);
        put(v, pieces[2]);
    });
}

// Writes the rows of the input as shown: each its line and its schema as
// the line writes it.
void write_rows(document_view* v) {
    const explanation& ex = *v->ex;
    const std::vector<std::string>& pieces = v->row_form.pieces;
    const std::int32_t listed_rows = std::min(ex.rows, explain_max_rows);
    put_list(v, static_cast<std::size_t>(listed_rows), [v, &ex, &pieces](std::size_t r) {
        put(v, pieces[0]);
        put_number(v, ex.row_lines[r]);
        put(v, pieces[1]);
        write_names(v, ex.row_columns[r]);
        put(v, pieces[2]);
    });
}

// The forms of the document's parts, each value a placeholder.
void make_forms(document_view* v) {
    v->list = cut_at_placeholders(json::array({placeholder(0), placeholder(1)}));
    v->true_text = json(true).dump();
    v->false_text = json(false).dump();
    v->null_text = json(nullptr).dump();
    for (const cell_mark mark : {cell_mark::none, cell_mark::unchanged, cell_mark::changed})
        v->cell_forms[static_cast<std::size_t>(mark)] = cut_at_placeholders(
            cell_value(placeholder(0), placeholder(1), placeholder(2), placeholder(3), mark));
    json tableau = object_of({"rows", "added_rows"});
    tableau["rows"] = placeholder(0);
    tableau["added_rows"] = placeholder(1);
    v->tableau_form = cut_at_placeholders(tableau);
    json column = object_of({"name", "line"});
    column["name"] = placeholder(0);
    column["line"] = placeholder(1);
    v->column_form = cut_at_placeholders(column);
    json row = object_of({"line", "schema"});
    row["line"] = placeholder(0);
    row["schema"] = placeholder(1);
    v->row_form = cut_at_placeholders(row);

    json rows = json::array({placeholder(2), placeholder(3)});
    json add_row = object_of({"step", "kind", "dependency_line", "rows", "added_row"});
    add_row["step"] = placeholder(0);
    add_row["kind"] = "add_row";
    add_row["dependency_line"] = placeholder(1);
    add_row["rows"] = rows;
    add_row["added_row"] = placeholder(4);
    v->add_row_step = cut_at_placeholders(add_row);
    json equate =
        object_of({"step", "kind", "dependency_line", "rows", "column", "replaced", "by", "cells"});
    equate["step"] = placeholder(0);
    equate["kind"] = "equate";
    equate["dependency_line"] = placeholder(1);
    equate["rows"] = std::move(rows);
    equate["column"] = placeholder(4);
    equate["replaced"] = placeholder(5);
    equate["by"] = placeholder(6);
    equate["cells"] = placeholder(7);
    v->equate_step = cut_at_placeholders(equate);

    for (const bool multivalued : {false, true}) {
        json entry = object_of({"line", "kind", "lhs", "rhs"});
        entry["line"] = placeholder(0);
        entry["kind"] = multivalued ? "multivalued" : "functional";
        entry["lhs"] = placeholder(1);
        entry["rhs"] = placeholder(2);
        v->dependency_forms[multivalued ? 1 : 0] = cut_at_placeholders(entry);
    }
    for (const bool preserved : {false, true}) {
        json entry = object_of({"line", "preserved", "closure"});
        entry["line"] = placeholder(0);
        entry["preserved"] = preserved;
        entry["closure"] = placeholder(1);
        v->preservation_forms[preserved ? 1 : 0] = cut_at_placeholders(entry);
    }
}

// Makes the pieces of the steps' forms in blocks, when every one fits.
void make_step_pieces(document_view* v) {
    v->steps_in_blocks = true;
    for (const bool add_row : {false, true}) {
        const std::vector<std::string>& pieces =
            add_row ? v->add_row_step.pieces : v->equate_step.pieces;
        std::vector<piece_text>& blocks = v->step_pieces[add_row ? 1 : 0];
        blocks.resize(pieces.size());
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (pieces[k].size() > piece_room) v->steps_in_blocks = false;
            if (!v->steps_in_blocks) return;
            std::copy(pieces[k].begin(), pieces[k].end(), blocks[k].bytes);
            blocks[k].size = pieces[k].size();
        }
    }
}

// Copies the block of slot to at, which has room for it; returns the end
// of slot's text.
char* put_number_slot(char* at, const number_slot& slot) {
    std::memcpy(at, &slot, sizeof slot);
    return at + slot.size;
}

// Copies the block of p to at, which has room for it; returns the end of
// p's text.
char* put_piece(char* at, const piece_text& p) {
    std::memcpy(at, p.bytes, piece_room);
    return at + p.size;
}

// The longest text of a dependency's line a step written in blocks holds.
constexpr std::size_t step_line_room = 4096;
// The room of a step written in blocks, beside its line: at most nine
// pieces, five numbers and two cells.
constexpr std::size_t step_room = 9 * piece_room + 5 * short_text_room + 2 * cell_room;

// write_step() straight into the output's buffer, every piece copied as a
// block: false, writing nothing, when a piece of the step does not fit in
// its block.
bool write_step_in_blocks(document_view* v, const textbook_step& s, std::size_t number) {
    const bool add_row = s.kind == step_kind::add_row;
    const std::int32_t column = add_row ? 0 : shown_position(*v, s.column);
    const std::int64_t values[] = {
        static_cast<std::int64_t>(number),
        std::int64_t{s.first_row} + 1,
        std::int64_t{s.second_row} + 1,
        add_row ? std::int64_t{s.added_row} + 1 : std::int64_t{column} + 1,
        add_row ? 0 : s.cells,
    };
    // Each number's text is made before any is taken: making one may move
    // the others.
    for (const std::int64_t value : values)
        if (number_in_slot(v, value) == nullptr) return false;
    const number_slot* numbers[std::size(values)];
    for (std::size_t k = 0; k < std::size(values); ++k)
        numbers[k] = &v->numbers[static_cast<std::size_t>(values[k])];
    const std::size_t replaced = add_row ? 0 : symbol_index(s.replaced);
    const std::size_t by = add_row ? 0 : symbol_index(s.by);
    if (!add_row && (column >= v->shown_cols || replaced >= v->symbol_pieces.size() ||
                     by >= v->symbol_pieces.size()))
        return false;
    // The texts of the cells' symbols are made on first use.
    if (!add_row && !v->symbol_pieces[replaced].fits)
        make_symbol_cells(v, s.replaced, &v->symbol_pieces[replaced]);
    if (!add_row && !v->symbol_pieces[by].fits) make_symbol_cells(v, s.by, &v->symbol_pieces[by]);
    if (!add_row && (!v->symbol_pieces[replaced].fits || !v->symbol_pieces[by].fits)) return false;
    const kept_text& line = v->line_texts[static_cast<std::size_t>(s.dependency)];
    const std::size_t skip = v->list.pieces[1].size();
    const std::size_t line_size = line.size - skip;
    if (line_size > step_line_room) return false;

    const std::vector<piece_text>& pieces = v->step_pieces[add_row ? 1 : 0];
    char* const begin = sink_room(v->out, step_room + line_size);
    char* at = put_piece(begin, pieces[0]);
    at = put_number_slot(at, *numbers[0]);
    at = put_piece(at, pieces[1]);
    std::memcpy(at, v->kept.data() + line.begin + skip, line_size);
    at += line_size;
    at = put_piece(at, pieces[2]);
    at = put_number_slot(at, *numbers[1]);
    at = put_piece(at, pieces[3]);
    at = put_number_slot(at, *numbers[2]);
    at = put_piece(at, pieces[4]);
    at = put_number_slot(at, *numbers[3]);
    at = put_piece(at, pieces[5]);
    if (!add_row) {
        const column_cells& cells = v->column_pieces[static_cast<std::size_t>(column)];
        at = put_cell_pieces_at(at, v->symbol_pieces[replaced], cells, cell_mark::none, false);
        at = put_piece(at, pieces[6]);
        at = put_cell_pieces_at(at, v->symbol_pieces[by], cells, cell_mark::none, false);
        at = put_piece(at, pieces[7]);
        at = put_number_slot(at, *numbers[4]);
        at = put_piece(at, pieces[8]);
    }
    sink_advance(v->out, static_cast<std::size_t>(at - begin));
    return true;
}

// Writes step s, numbered number, by the form of its kind.
void write_step(document_view* v, const textbook_step& s, std::size_t number) {
    if (v->steps_in_blocks && v->cells_in_pieces && write_step_in_blocks(v, s, number)) return;
    const bool add_row = s.kind == step_kind::add_row;
    const std::vector<std::string>& pieces =
        add_row ? v->add_row_step.pieces : v->equate_step.pieces;
    put(v, pieces[0]);
    put_number(v, static_cast<std::int64_t>(number));
    put(v, pieces[1]);
    put_line(v, s.dependency, false);
    put(v, pieces[2]);
    put_number(v, std::int64_t{s.first_row} + 1);
    put(v, pieces[3]);
    put_number(v, std::int64_t{s.second_row} + 1);
    put(v, pieces[4]);
    if (add_row) {
        put_number(v, std::int64_t{s.added_row} + 1);
        put(v, pieces[5]);
        return;
    }
    const std::int32_t column = shown_position(*v, s.column);
    put_number(v, std::int64_t{column} + 1);
    put(v, pieces[5]);
    put_cell(v, s.replaced, column, cell_mark::none, false);
    put(v, pieces[6]);
    put_cell(v, s.by, column, cell_mark::none, false);
    put(v, pieces[7]);
    put_number(v, s.cells);
    put(v, pieces[8]);
}

// Writes the steps of pass number pass as a list.
void write_steps(document_view* v, std::int32_t pass) {
    const std::size_t first = pass_steps_begin(*v->ex, pass);
    const std::size_t last = pass_steps_end(*v->ex, pass);
    put_list(v, last - first, [v, first](std::size_t k) {
        write_step(v, v->ex->log.steps[first + k], first + k + 1);
    });
}

// Writes the lines of the dependencies that did nothing in pass number
// pass as a list.
void write_quiet_lines(document_view* v, std::int32_t pass) {
    const explanation& ex = *v->ex;
    std::vector<char>& active = v->active;
    active.assign(ex.dependencies.size(), 0);
    const std::size_t last = pass_steps_end(ex, pass);
    for (std::size_t k = pass_steps_begin(ex, pass); k < last; ++k)
        active[static_cast<std::size_t>(ex.log.steps[k].dependency)] = 1;
    // A run of lines is written at once: their texts lie one after the other.
    put(v, v->list.pieces[0]);
    bool first = true;
    for (std::size_t k = 0; k < ex.dependencies.size();) {
        if (active[k] != 0) {
            ++k;
            continue;
        }
        std::size_t end = k + 1;
        while (end < ex.dependencies.size() && active[end] == 0) ++end;
        put_kept_items(v, v->line_texts[k], v->line_texts[end - 1], !first);
        first = false;
        k = end;
    }
    put(v, v->list.pieces[2]);
}

// Writes every dependency: its line, kind and sides.
void write_dependencies(document_view* v) {
    put_list(v, v->ex->dependencies.size(), [v](std::size_t k) {
        const dependency& d = v->ex->dependencies[k];
        const std::vector<std::string>& pieces =
            v->dependency_forms[d.kind == dependency_kind::multivalued ? 1 : 0].pieces;
        put(v, pieces[0]);
        put_line(v, static_cast<std::int32_t>(k), false);
        put(v, pieces[1]);
        write_names(v, d.lhs);
        put(v, pieces[2]);
        write_names(v, d.rhs);
        put(v, pieces[3]);
    });
}

// Writes whether each dependency is preserved, with the closure its left
// side reaches through the schemas in the order shown.
void write_preservation(document_view* v) {
    const explanation& ex = *v->ex;
    std::vector<char>& listed = v->listed;
    listed.assign(static_cast<std::size_t>(ex.cols), 0);
    put_list(v, ex.preservation.size(), [v, &ex, &listed](std::size_t k) {
        const dependency_preservation& p = ex.preservation[k];
        const std::vector<std::string>& pieces = v->preservation_forms[p.preserved ? 1 : 0].pieces;
        put(v, pieces[0]);
        put_line(v, p.dependency, false);
        put(v, pieces[1]);
        // The names of a run of columns shown are written at once: their
        // texts lie one after the other.
        for (const std::int32_t c : p.closure) listed[static_cast<std::size_t>(c)] = 1;
        put(v, v->list.pieces[0]);
        bool first = true;
        const auto cols = static_cast<std::size_t>(ex.cols);
        for (std::size_t k = 0; k < cols;) {
            const auto c = static_cast<std::size_t>(ex.order[k]);
            if (listed[c] == 0) {
                ++k;
                continue;
            }
            std::size_t end = k + 1;
            while (end < cols && listed[static_cast<std::size_t>(ex.order[end])] != 0) ++end;
            put_kept_items(v, v->name_texts[c],
                           v->name_texts[static_cast<std::size_t>(ex.order[end - 1])], !first);
            first = false;
            k = end;
        }
        for (const std::int32_t c : p.closure) listed[static_cast<std::size_t>(c)] = 0;
        put(v, v->list.pieces[2]);
        put(v, pieces[2]);
    });
}

// Pass number pass, from 1: its steps, the dependencies that did nothing,
// the tableau after it.
json pass_json(document_view* v, std::int32_t pass) {
    const explanation& ex = *v->ex;
    const std::size_t last = pass_steps_end(ex, pass);
    json entry = object_of({"pass", "steps", "quiet_dependency_lines", "tableau", "changed"});
    entry["pass"] = pass;
    entry["steps"] = placeholder(v, {part_kind::steps, pass, nullptr});
    entry["quiet_dependency_lines"] = placeholder(v, {part_kind::quiet, pass, nullptr});
    entry["tableau"] = pass_tableau_json(v, pass);
    entry["changed"] = pass_steps_begin(ex, pass) != last;
    return entry;
}

// The passes, each a placeholder for pass_json().
json passes_json(document_view* v) {
    json passes = json::array();
    for (std::int32_t pass = 1; pass <= v->ex->passes; ++pass)
        passes.push_back(placeholder(v, {part_kind::pass, pass, nullptr}));
    return passes;
}

// Writes the text of doc with each part in place of its placeholder.
void write_document(const json& doc, document_view* v) {
    const std::string text = doc.dump();
    const std::string_view rest(text);
    std::size_t at = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t k = 0;
    while (find_placeholder(rest, at, &begin, &end, &k)) {
        put(v, rest.substr(at, begin - at));
        const placed_part part = v->parts[k];  // writing it may add parts
        switch (part.kind) {
        case part_kind::pass:
            write_document(pass_json(v, part.pass), v);
            break;
        case part_kind::steps:
            write_steps(v, part.pass);
            break;
        case part_kind::quiet:
            write_quiet_lines(v, part.pass);
            break;
        case part_kind::tableau:
            write_tableau<std::int32_t>(v, cells_of(*part.t), nullptr);
            break;
        case part_kind::pass_tableau:
            if (part.pass == 0) {
                write_tableau<std::uint8_t>(v, cells_of(pass_tableau(*v->ex, 0)), nullptr);
            } else {
                const tableau_cells<std::uint8_t> before =
                    cells_of(pass_tableau(*v->ex, part.pass - 1));
                write_tableau(v, cells_of(pass_tableau(*v->ex, part.pass)), &before);
            }
            break;
        case part_kind::columns:
            write_columns(v);
            break;
        case part_kind::rows:
            write_rows(v);
            break;
        case part_kind::dependencies:
            write_dependencies(v);
            break;
        case part_kind::preservation:
            write_preservation(v);
            break;
        }
        at = end;
    }
    put(v, rest.substr(at));
}

json completed_json(const explanation& ex) {
    if (!ex.shown_in_full || ex.log.completed_row < 0) return nullptr;
    json out;
    out["row"] = std::int64_t{ex.log.completed_row} + 1;
    out["after_step"] = ex.log.completed_after;
    return out;
}

json counterexample_json(const document_view& v) {
    const explanation& ex = *v.ex;
    if (ex.lossless || !ex.shown_in_full) return nullptr;
    json rows = json::array();
    for (std::int32_t r = 0; r < ex.rows; ++r) {
        const std::vector<std::int32_t>& columns = ex.row_columns[static_cast<std::size_t>(r)];
        json values = json::array();
        for (std::int32_t c : columns) values.push_back(cell_json(v, distinguished_symbol, c));
        json row = object_of({"row", "schema", "values"});
        row["row"] = std::int64_t{r} + 1;
        row["schema"] = name_list(v, columns);
        row["values"] = std::move(values);
        rows.push_back(std::move(row));
    }
    json join = json::array();
    for (std::int32_t c : ex.order) join.push_back(cell_json(v, distinguished_symbol, c));
    json out = object_of({"rows", "join"});
    out["rows"] = std::move(rows);
    out["join"] = std::move(join);
    return out;
}

json repair_json(const document_view& v) {
    const explanation& ex = *v.ex;
    if (!ex.repaired) return nullptr;
    const explained_repair& r = ex.repair;
    // Only an extension names the schema it extends.
    json out =
        r.kind == repair_kind::extend
            ? object_of({"kind", "extends_row", "schema", "start", "end", "row", "completed_row"})
            : object_of({"kind", "schema", "start", "end", "row", "completed_row"});
    switch (r.kind) {
    case repair_kind::new_schema:
        out["kind"] = "new";
        break;
    case repair_kind::extend:
        out["kind"] = "extend";
        out["extends_row"] = std::int64_t{r.extends_row} + 1;
        break;
    case repair_kind::whole:
        out["kind"] = "whole";
        break;
    }
    out["schema"] = name_list(v, shown_order(v, r.columns));
    out["start"] = cells_json(v, r.start);
    out["end"] = cells_json(v, r.end);
    out["row"] = std::int64_t{r.row} + 1;
    out["completed_row"] = std::int64_t{r.completed_row} + 1;
    return out;
}

// Fills the fields that open every document of a verdict: the format, the
// input's name, the verdict as a value and in words, the warnings.
void fill_head(bool lossless, const std::string& input_name, const std::vector<run_error>& warnings,
               json* doc) {
    (*doc)["format_version"] = explain_format_version;
    (*doc)["input"] = printable(input_name);
    (*doc)["lossless"] = lossless;
    json verdict = object_of({"english", "hungarian"});
    verdict["english"] = lossless ? "lossless" : "not lossless";
    verdict["hungarian"] = utf8_from_latin1(lossless ? lossless_text : lossy_text);
    (*doc)["verdict"] = std::move(verdict);
    (*doc)["warnings"] = warnings_json(warnings);
}

}  // namespace

std::string verdict_document(bool lossless, const std::string& input_name,
                             const std::vector<run_error>& warnings) {
    json doc = object_of({"format_version", "input", "lossless", "verdict", "warnings"});
    fill_head(lossless, input_name, warnings, &doc);
    return doc.dump() + "\n";
}

void write_explanation_document(const explanation& ex, const std::string& input_name,
                                const std::vector<run_error>& warnings, sink* out) {
    document_view v;
    v.ex = &ex;
    for (const std::string& name : ex.names) v.names.push_back(display_name(name));
    v.separated = symbols_separated(ex);
    v.shown_rows = std::min(ex.rows, explain_max_rows);
    v.shown_cols = std::min(ex.cols, explain_max_columns);
    v.out = out;
    v.name_texts.resize(ex.names.size());
    v.line_texts.resize(ex.dependencies.size());
    // Reserved whole, the numbers' texts are not copied as they grow: the
    // steps alone may number thousands. Only the pages written are taken.
    v.numbers.reserve(static_cast<std::size_t>(kept_numbers));
    make_forms(&v);
    learn_symbol_text(&v);
    make_cell_pieces(&v);
    make_step_pieces(&v);
    keep_names_and_lines(&v);

    json doc = object_of({"format_version", "input", "lossless", "verdict", "warnings", "columns",
                          "rows", "dependencies", "shown_in_full", "cut", "initial_tableau",
                          "passes", "completed", "final_row", "final_tableau", "counterexample",
                          "repair", "preservation", "all_preserved"});
    fill_head(ex.lossless, input_name, warnings, &doc);
    doc["columns"] = placeholder(&v, {part_kind::columns});
    doc["rows"] = placeholder(&v, {part_kind::rows});
    doc["dependencies"] = placeholder(&v, {part_kind::dependencies});
    doc["shown_in_full"] = ex.shown_in_full;
    if (ex.shown_in_full) {
        doc["cut"] = nullptr;
    } else {
        json cut = object_of({"rows", "columns", "shown_rows", "shown_columns"});
        cut["rows"] = ex.rows;
        cut["columns"] = ex.cols;
        cut["shown_rows"] = v.shown_rows;
        cut["shown_columns"] = v.shown_cols;
        doc["cut"] = std::move(cut);
    }
    doc["initial_tableau"] = ex.shown_in_full ? pass_tableau_json(&v, 0) : json(nullptr);
    doc["passes"] = ex.shown_in_full ? passes_json(&v) : json::array();
    doc["completed"] = completed_json(ex);
    doc["final_row"] = ex.final_row >= 0 ? json(std::int64_t{ex.final_row} + 1) : json(nullptr);
    doc["final_tableau"] = tableau_json(&v, ex.final_tableau);
    doc["counterexample"] = counterexample_json(v);
    doc["repair"] = repair_json(v);
    doc["preservation"] = placeholder(&v, {part_kind::preservation});
    doc["all_preserved"] = ex.preservation_checked ? json(ex.all_preserved) : json(nullptr);
    write_document(doc, &v);
    sink_put(out, "\n");
}

std::string explanation_document(const explanation& ex, const std::string& input_name,
                                 const std::vector<run_error>& warnings) {
    std::string text;
    sink out;
    out.text = &text;
    write_explanation_document(ex, input_name, warnings, &out);
    sink_flush(&out);
    return text;
}

std::string error_document(const run_error& e) {
    json doc = object_of({"error"});
    doc["error"] = message_json(e);
    return doc.dump() + "\n";
}

std::string explain_text_as_json(const std::string& text) {
    run_error e;
    try {
        std::vector<run_error> warnings;
        workspace ws;
        {
            input_file in;
            if (!load_input_text(text, &in, &ws, &e, &warnings)) return error_document(e);
        }
        std::uint64_t max_rows = 0;
        if (!chase_row_limit(ws, &max_rows, &e)) return error_document(e);
        explanation ex;
        if (!explain_decomposition(ws, &ex, max_rows))
            return error_document(too_many_rows_error(input_text_name, max_rows));
        return explanation_document(ex, input_text_name, warnings);
    } catch (const std::bad_alloc&) {
        e = {input_text_name, "out of memory"};
    } catch (const std::length_error&) {
        e = {input_text_name, "out of memory"};
    }
    return error_document(e);
}
