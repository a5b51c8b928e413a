// DOOR, vantrel's one module: writes dorinfo1.def from the door.sys in the
// current directory, with the sysop's name and the BBS name from the command
// line, for doors that read only DORINFO.
//
// door.sys is read as a DOS program in text mode reads it: every CR byte is
// dropped, so LF alone ends a line, and 1Ah ends the input.  A read of size n
// takes the characters up to and including the next line end but never more
// than n - 1 of them, leaving the rest of the line for the next read; a read
// that gets nothing at the end of the input leaves its text as it was.
#pragma once

#include <cstddef>
#include <cstdint>

// The working texts: zero-terminated, so each holds at most its size - 1.
extern char bbs[100];      // the BBS-name words, each followed by a space
extern char comport[7];    // the first four characters of line 1
extern char port[5];       // the port digit, "0" to "5"
extern char oneline[50];   // the line just read, also the rate and graphics lines
extern char baud[50];      // the rate line to write
extern char first[30];     // the caller's first name
extern char last[30];      // the caller's last name
extern char address[50];   // line 11 with its line end
extern char timeleft[50];  // line 19 with its line end
extern char graphics[50];  // "0" or "1"
extern int16_t a;          // argument index of the join, then the skip loops' counter

// door.sys as a text-mode input stream.
struct door_stream {
    int handle;              // the open file, or -1 when only `data` is read
    const uint8_t* data;     // bytes not yet taken
    size_t left;
    bool ended;              // 1Ah seen, the file used up or a read failed
    int pushed;              // the character the word read gave back, or -1
    int error;               // DOS error number of a failed read, 0 if none
    size_t read_left;        // what the bound (kDosTextReadMax) still lets come from the file
    uint8_t block[512];
};

// A sysop's name of more than this is cut: no DORINFO reader takes more of a line.
constexpr size_t kArgumentMax = 255;
// Room for the twelve lines even when every text is full and each LF became CR LF.
constexpr size_t kDorinfoMax = 2048;

// dorinfo1.def as text mode writes it (LF becomes CR LF), put on disk in one piece.
struct dorinfo_file {
    size_t len;
    char data[kDorinfoMax];
};

extern door_stream file_point;
extern dorinfo_file make_file_point;

// --- a run, in call order ---
void start_fresh();                              // every text empty, `a` 2, nothing open
void join_bbs(int number, char** commandline);   // the words from the third argument on
int open_door_sys();                             // "door.sys", any letter case; 0 or DOS error
void open_memory(const uint8_t* bytes, size_t n);  // reads these bytes instead of a file
void read_door_sys();                            // steps a to k, with the port, rate and graphics
int close_door_sys();                            // 0, or the DOS error of a read or the close
void write_dorinfo(const char* sysop_first, const char* sysop_last);  // the twelve lines
