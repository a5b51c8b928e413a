#include <cstring>

#include "platform/dos/dos_files.h"
#include "tools/vantrel/door.h"

char bbs[100];
char comport[7];
char port[5];
char oneline[50];
char baud[50];
char first[30];
char last[30];
char address[50];
char timeleft[50];
char graphics[50];
int16_t a = 2;

door_stream file_point = {-1, nullptr, 0, true, -1, 0, 0, {}};
dorinfo_file make_file_point;

// --- bounded texts: nothing is ever written past a text's capacity ---

static void put_text(char* target, size_t capacity, const char* text)
{
    size_t n = std::strlen(text);
    if (n > capacity - 1)
        n = capacity - 1;
    std::memmove(target, text, n);
    target[n] = '\0';
}

static void add_text(char* target, size_t capacity, const char* text)
{
    size_t have = std::strlen(target);
    put_text(target + have, capacity - have, text);
}

void start_fresh()
{
    char* texts[] = {bbs, comport, port, oneline, baud, first, last, address, timeleft, graphics};
    for (char* t : texts)
        t[0] = '\0';
    a = 2;
    file_point.handle = -1;
    file_point.left = 0;
    file_point.ended = true;
    file_point.pushed = -1;
    file_point.error = 0;
    make_file_point.len = 0;
}

// The words stop being joined once bbs is full; each adds at least its space, so
// the join also ends within a hundred arguments, whatever the count.
void join_bbs(int number, char** commandline)
{
    while (++a < number && std::strlen(bbs) < sizeof bbs - 1) {
        add_text(bbs, sizeof bbs, commandline[a]);
        add_text(bbs, sizeof bbs, " ");
    }
}

// --- door.sys as a text-mode stream ---

void open_memory(const uint8_t* bytes, size_t n)
{
    file_point.handle = -1;
    file_point.data = bytes;
    file_point.left = n;
    file_point.ended = false;
    file_point.pushed = -1;
    file_point.error = 0;
}

int open_door_sys()
{
    open_memory(file_point.block, 0);
    file_point.read_left = kDosTextReadMax;
    return dosOpenRead("door.sys", &file_point.handle);
}

// Past the bound the input has ended: a file of one endless word or of
// nothing but white space costs a few milliseconds, not a run.
static bool refill()
{
    size_t want = file_point.read_left < sizeof file_point.block ? file_point.read_left : sizeof file_point.block;
    if (file_point.handle < 0 || want == 0)
        return false;
    size_t got = 0;
    file_point.error = dosRead(file_point.handle, file_point.block, want, &got);
    file_point.read_left -= got;
    file_point.data = file_point.block;
    file_point.left = got;
    return got > 0;
}

// The next character, or -1 at the end of the input.
static int next_char()
{
    if (file_point.pushed >= 0) {
        int c = file_point.pushed;
        file_point.pushed = -1;
        return c;
    }
    for (;;) {
        if (file_point.ended)
            return -1;
        if (file_point.left == 0 && !refill()) {
            file_point.ended = true;
            return -1;
        }
        uint8_t c = *file_point.data++;
        file_point.left--;
        if (c == 0x1A) {  // the DOS end-of-file mark
            file_point.ended = true;
            return -1;
        }
        if (c != '\r')
            return c;
    }
}

// A read of size n into target, whose capacity is at least n.
static void read_size(char* target, int n)
{
    int got = 0;
    while (got < n - 1) {
        int c = next_char();
        if (c < 0)
            break;
        target[got++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (got > 0)
        target[got] = '\0';
}

static bool is_white(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One word: white space before it skipped, the white space after it left in the
// stream.  A word longer than the text is taken whole and cut at the capacity.
// False, and the text as it was, when the input ends first.
static bool read_word(char* target, size_t capacity)
{
    int c = next_char();
    while (c >= 0 && is_white(c))
        c = next_char();
    if (c < 0)
        return false;
    size_t got = 0;
    for (; c >= 0 && !is_white(c); c = next_char())
        if (got < capacity - 1)
            target[got++] = static_cast<char>(c);
    target[got] = '\0';
    file_point.pushed = c;
    return true;
}

int close_door_sys()
{
    int error = file_point.error;
    if (file_point.handle >= 0) {
        int closed = dosClose(file_point.handle);
        file_point.handle = -1;
        if (error == 0)
            error = closed;
    }
    return error;
}

// --- the decisions ---

// The first of 1, 0, 2, 3, 4 that occurs anywhere in comport; else 5.
static void choose_port()
{
    static const char* const digits[] = {"1", "0", "2", "3", "4"};
    put_text(port, sizeof port, "5");
    for (const char* d : digits) {
        if (std::strstr(comport, d) != nullptr) {
            put_text(port, sizeof port, d);
            return;
        }
    }
}

// A local port writes rate 0; otherwise the rate line without its last character,
// normally its line end.
static void choose_baud()
{
    if (std::strchr(comport, '0') != nullptr) {
        put_text(baud, sizeof baud, "0");
    } else {
        put_text(baud, sizeof baud, oneline);
        size_t n = std::strlen(baud);
        if (n > 0)
            baud[n - 1] = '\0';
    }
    add_text(baud, sizeof baud, " baud,N,8,1");
}

static void skip_lines(int count)
{
    for (a = 0; a < count; a++)
        read_size(oneline, 50);
}

void read_door_sys()
{
    read_size(comport, 5);   // a: COM and the digit
    read_size(oneline, 5);   // b: the colon and the line end
    choose_port();
    skip_lines(3);           // c: lines 2 to 4
    read_size(oneline, 10);  // d: the rate
    choose_baud();
    skip_lines(4);           // e: lines 6 to 9
    if (read_word(first, sizeof first))  // f: the two words of the name
        read_word(last, sizeof last);
    read_size(oneline, 5);   // g: the rest of the name line
    read_size(address, 50);  // h
    skip_lines(7);           // i: lines 12 to 18
    read_size(timeleft, 50); // j
    read_size(oneline, 50);  // k: the graphics line
    put_text(graphics, sizeof graphics, std::strstr(oneline, "NG") != nullptr ? "0" : "1");
}

// --- dorinfo1.def ---

// Text as text mode writes it: each LF goes out as CR LF.
static void put_raw(const char* text)
{
    for (const char* p = text; *p != '\0'; p++) {
        if (*p == '\n' && make_file_point.len < kDorinfoMax)
            make_file_point.data[make_file_point.len++] = '\r';
        if (make_file_point.len < kDorinfoMax)
            make_file_point.data[make_file_point.len++] = *p;
    }
}

static void put_line(const char* text)
{
    put_raw(text);
    put_raw("\n");
}

static void put_argument(const char* argument)
{
    char cut[kArgumentMax + 1];
    put_text(cut, sizeof cut, argument);
    put_line(cut);
}

void write_dorinfo(const char* sysop_first, const char* sysop_last)
{
    make_file_point.len = 0;
    put_line(bbs);
    put_argument(sysop_first);
    put_argument(sysop_last);
    put_line(comport);
    put_line(baud);
    put_line(port);
    put_line(first);
    put_line(last);
    put_raw(address);    // brings its own line end
    put_line(graphics);
    put_line("1000");    // the security level
    put_raw(timeleft);   // as plain text, with its own line end
}
