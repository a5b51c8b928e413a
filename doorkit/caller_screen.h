// The caller's screen as the door has drawn it, for a slow caller with ANSI:
// the kit's remote bytes are read as the terminal would read them, and only
// what changes a cell goes down the line (a run of spaces on the background
// becomes a cursor move, a colour nothing is drawn with is never sent, a
// clear of a clear screen is dropped).  The caller ends with the same cells as
// from the bytes themselves.  Anything the model does not know goes out as it
// is, and nothing is skipped again until a clear makes the screen known.
#pragma once

// A caller on the line with ANSI at 19200 bps or less.
bool callerScreenOn();
// The kit's remote bytes, sent as the changes they make.
void callerScreenSend(const char* p, int n);
// Puts the caller's cursor where the bytes so far have put it: at the end of
// every output operation, so a wait finds the caller's screen complete.
void callerScreenSettle();
// Another program drew on the caller's screen: nothing about it is known.
void callerScreenForget();
