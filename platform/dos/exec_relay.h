// A child program on a pseudo-terminal of the door's own, relayed to the
// caller through the FOSSIL driver: a caller whose line is no terminal (a
// socket, a pipe) can still run an ordinary full-screen program.  The port
// keeps its telnet and the caller's character set; the program runs in UTF-8
// and a code-page-437 caller sees it in the page (what the page lacks as '?'),
// and its keys reach the program as UTF-8.
#pragma once

// The relay's terminal size: the columns every BBS terminal has.
constexpr int kRelayColumns = 80;

// Opens the terminal at kRelayColumns by the caller's rows (as a telnet
// client reports them, else defaultRows) and starts relaying; the child's end
// is *slave (close-on-exec, for the child to take as its own).  A size the
// client reports later reaches the program as a resize.  False, with nothing
// open, when no port has a caller or no pty can be had.
bool relayOpen(int defaultRows, int* slave);
// The terminal's rows now.
int relayRows();
// The child has its end: the door's copy goes, so once the last holder has
// closed it the terminal reports its end.
void relayChildStarted(int slave);
// The caller is still there.
bool relayCallerThere();
// What the child wrote goes out until its terminal is closed by every holder
// (or stays quiet a moment, held by something that outlived it), then the
// port is the door's again.
void relayClose();
