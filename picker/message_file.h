// The message file selvane.ini may name ([message] file): the host posts
// what it holds, so a run that ends before an editor started removes it, and
// the host posts nothing.  Once an editor has started, the file is the
// editor's and is never touched.
#pragma once

// Once the node is known (after doorStart): puts the removal on the exit
// chain when a message file is set.
void armMessageFile();
// The editor is about to start; notStarted when it could not start at all.
void messageEditorStarting();
void messageEditorNotStarted();
