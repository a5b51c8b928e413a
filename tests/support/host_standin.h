// Stand-in BBS hosts that run selvane as their external message editor, the
// way QuickBBS-style hosts do: before it, the host writes the message
// information (MSGINF) and, for a reply, the quoted text (MSGTMP) in the
// node's folder; after it, the host decides from MSGTMP what to post.  The
// door runs on a pty that is the caller's terminal (stdio), as these hosts
// run a native editor.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/harness.h"

enum class HostStyle {
    // Magicka-like: removes MSGTMP, writes MSGINF and, for a reply, the quote
    // as plain lines; posts MSGTMP whenever it exists (a missing one is the
    // editor's "abort").
    QuickBbs,
    // WWIV-like: lower-case msginf and msgtmp in <board>/e/<node>/temp, no
    // message file for a new message, reads back only msgtmp, and takes a
    // reply's msgtmp only when its time stamp changed in whole seconds.
    Wwiv,
    // Synchronet-like: removes MSGTMP for a new message, writes a reply's
    // quote as " > " lines, and posts nothing when the file is missing,
    // unchanged, or the editor failed.
    Synchronet,
};

const char* hostStyleName(HostStyle style);

struct StandInHost {
    explicit StandInHost(HostStyle style, int node = 1);
    HostStyle style;
    int node;
    TempDir board;

    // The node's folder, and what the shipped editor's command line names for
    // it (a prefix the node is appended to, or a {node} pattern).
    std::string nodeFolder() const;
    std::string folderArgument() const;
    std::string messageFileName() const;  // MSGTMP or msgtmp
    std::string infoFileName() const;     // MSGINF or msginf
    // selvane.cfg in <board>/doors/selvane: the shipped editor in slot 1,
    // editorOptions before its folder; for the QuickBBS style, selvane.ini's
    // [message] file too, as its recipe says.
    void configure(const std::string& editorOptions = "");

    // The host's part before the editor runs.  quote's lines end in LF.
    void newMessage(const std::string& to = "All");
    void reply(const std::string& to, const std::string& quote);
    // Runs the door as the editor command, on a pty of its own that is the
    // caller's terminal; it reads DOOR.SYS from the node's folder.
    PtyProcess& startEditor(const std::vector<std::pair<std::string, std::string>>& env = {});
    // The caller's line drops: the pty's far side closes.
    void hangUp();
    // Waits for the door to end; its exit code (-1 still running).
    int wait(int timeoutMs = 15000);
    // What the host posts now that the editor is done; nothing when it would
    // post nothing.
    std::optional<std::string> posted() const;

    std::unique_ptr<PtyProcess> caller;

private:
    bool replying = false;
    long stampBefore = -1;  // MSGTMP's time stamp in whole seconds after the host wrote it
    int exitCode = -1;
};
