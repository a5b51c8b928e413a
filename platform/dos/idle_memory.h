// What a door gives back before it first sleeps.  Start-up runs deep (file
// names resolved in path-sized buffers, the configuration and drop files
// read) and leaves those stack pages resident for the whole run, though the
// waits that follow never reach them again; hundreds of idle nodes pay that
// many times over.
#pragma once

// Once per run: the stack pages below the caller's frame (less a margin for
// the waits' own calls) and the heap's free pages go back to the system.
// Their contents are dead; a later call that reaches them again gets fresh
// zeroed pages.
void idleMemoryGiveBack();
