// The caller's character set on a link: the door writes code page 437, and a
// caller on a UTF-8 terminal gets each byte as its UTF-8 character and types
// UTF-8 back, which arrives as the page's bytes.  Asked of the terminal, the
// set is found by where a two-byte character leaves the cursor.
#pragma once

#include <cstddef>
#include <cstdint>

// Encodes n code-page-437 bytes into out (room for 3n); returns the bytes
// written.  Control bytes stay controls: only the printable page is mapped.
size_t charsetToUtf8(const uint8_t* in, size_t n, uint8_t* out);

// Where a UTF-8 character cut between two reads stands.
struct Utf8Decoder {
    uint8_t bytes[4];          // the sequence so far
    uint8_t have;              // bytes of it held; 0 between characters
    uint8_t len;               // the whole sequence's length
};
// Decodes n bytes of UTF-8 into code page 437 in out (room for n); returns
// the bytes written.  Characters the page lacks, and bytes that are no UTF-8,
// are dropped.
size_t charsetFromUtf8(Utf8Decoder& d, const uint8_t* in, size_t n, uint8_t* out);
// The same for text a caller reads (a program's output): each character the
// page lacks, and each byte that is no UTF-8, is shown as '?', so the screen
// keeps its columns.  Room for n + 1 in out: a character cut between two
// reads may show as its own '?' beside the next byte.
size_t charsetFromUtf8Shown(Utf8Decoder& d, const uint8_t* in, size_t n, uint8_t* out);

// The question for a terminal: at column 1, a two-byte UTF-8 character, then
// a cursor-position request.  Afterwards kCharsetWipe clears what it showed.
extern const char kCharsetQuestion[];
extern const size_t kCharsetQuestionLen;
extern const char kCharsetWipe[];
extern const size_t kCharsetWipeLen;
// Finds the terminal's answer (ESC [ row ; column R) in p: its column, with
// its place in start and len; 0 when no whole answer is there.
int charsetFindAnswer(const uint8_t* p, size_t n, size_t* start, size_t* len);
// The column after the question on a UTF-8 terminal.
constexpr int kUtf8AnswerColumn = 2;
