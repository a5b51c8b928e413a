/*
 * Plays the bulletin board's side of a message-editor run: it builds a scratch board, leaves the
 * files a host would leave, starts the door on a pseudo-terminal and decides what would be posted.
 * The constructor makes the folders and writes the configuration. A test then calls newMessage or
 * reply, startEditor, wait and finally posted. Those steps share the replying flag, the quote's
 * time stamp and the exit code, so posted judges the run by what the earlier calls stored. The
 * host style selects folder layout, file name case, quoting and the posting rule.
 */
#include "tests/support/host_standin.h"

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/drop_file_texts.h"

const char* hostStyleName(HostStyle style)
{
    switch (style) {
    case HostStyle::QuickBbs:
        return "QuickBBS-style";
    case HostStyle::Wwiv:
        return "WWIV-style";
    case HostStyle::Synchronet:
        return "Synchronet-style";
    }
    return "?";
}

// Gives the modification time in whole seconds, or -1 when stat fails, which is also what
// newMessage stores for "no file yet".
static long stampOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

static std::string dosLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

StandInHost::StandInHost(HostStyle hostStyle, int nodeNumber) : style(hostStyle), node(nodeNumber)
{
    std::string n = std::to_string(node);
    std::vector<std::string> folders = {"doors", "doors/selvane"};
    // Parents come before children because mkdir makes one level at a time: node 3 in WWIV style
    // needs e, then e/3, then e/3/temp.
    if (style == HostStyle::Wwiv)
        folders.insert(folders.end(), {"e", "e/" + n, "e/" + n + "/temp"});
    else
        folders.push_back("node" + n);
    for (const std::string& f : folders)
        ::mkdir(board.file(f).c_str(), 0755);
    configure();
}

std::string StandInHost::nodeFolder() const
{
    return style == HostStyle::Wwiv ? board.file("e/" + std::to_string(node) + "/temp")
                                    : board.file("node" + std::to_string(node));
}

// Unlike nodeFolder, this goes into the configuration without the node number: {node} stays
// literal for WWIV, and the other styles stop at "node".
std::string StandInHost::folderArgument() const
{
    return style == HostStyle::Wwiv ? board.file("e/{node}/temp") : board.file("node");
}

std::string StandInHost::messageFileName() const
{
    return style == HostStyle::Wwiv ? "msgtmp" : "MSGTMP";
}

std::string StandInHost::infoFileName() const
{
    return style == HostStyle::Wwiv ? "msginf" : "MSGINF";
}

// Can be called again after construction to change the editor's options, which go between the
// script and the folder argument; each call rewrites selvane.cfg whole.
void StandInHost::configure(const std::string& editorOptions)
{
    std::string editor = sourceDir() + "/packaging/editors/nano.sh " +
                         (editorOptions.empty() ? "" : editorOptions + " ") + folderArgument();
    board.write("doors/selvane/selvane.cfg",
                dosLines({"Stand-in BBS", "Sys Op", "DOOR.SYS", "0", "Nano", "-NONE-", "-NONE-", "-NONE-",
                          "-NONE-", editor, "-NONE-", "-NONE-", "-NONE-", "-NONE-"}));
    // A host that posts whatever the message file holds needs the door to
    // remove it when the caller abandons at the menu.
    if (style == HostStyle::QuickBbs)
        board.write("doors/selvane/selvane.ini", "[message]\nfile = " + board.file("node{node}/MSGTMP") + "\n");
}

void StandInHost::newMessage(const std::string& to)
{
    replying = false;
    std::string msg = nodeFolder() + "/" + messageFileName();
    ::unlink(msg.c_str());
    writeFile(nodeFolder() + "/" + infoFileName(),
              dosLines({"Jane Caller", to, "A new message", "0", "General", "NO"}));
    stampBefore = -1;
}

void StandInHost::reply(const std::string& to, const std::string& quote)
{
    replying = true;
    std::string msg = nodeFolder() + "/" + messageFileName();
    ::unlink(msg.c_str());
    writeFile(nodeFolder() + "/" + infoFileName(), dosLines({"Jane Caller", to, "Re: hello", "12", "General", "NO"}));
    std::string text;
    for (size_t at = 0; at < quote.size();) {
        size_t end = quote.find('\n', at);
        // At the last line end is npos, so the length is huge and substr clips it to the text.
        // "a\nb" gives "a" and "b"; a closing newline adds no empty line.
        std::string line = quote.substr(at, end - at);
        text += (style == HostStyle::Synchronet ? " > " + line : line) + "\r\n";
        at = end == std::string::npos ? quote.size() : end + 1;
    }
    writeFile(msg, text);
    // Must follow the write, since posted compares against the time of the untouched quote.
    stampBefore = stampOf(msg);
}

PtyProcess& StandInHost::startEditor(const std::vector<std::pair<std::string, std::string>>& env)
{
    writeFile(nodeFolder() + "/DOOR.SYS", doorSysText({{4, std::to_string(node)}, {10, "Jane Caller"}}));
    SpawnSpec s;
    s.exe = selvaneBinary();
    s.args = {"/N" + std::to_string(node), "/D" + nodeFolder()};
    s.env = {{"TERM", "xterm"}, {"KAVREL_LOG", board.file("door.log")}, {"KAVREL_CONSOLE", "none"}};
    // Synchronet runs its editor in the node's folder: the recipe names the
    // configuration's folder instead of changing to it.
    if (style == HostStyle::Synchronet) {
        s.cwd = nodeFolder();
        s.env.push_back({"SELVANE_CONFIG_DIR", board.file("doors/selvane")});
    } else {
        s.cwd = board.file("doors/selvane");
    }
    for (const auto& e : env) {  // the test's value wins over the host's own
        bool replaced = false;
        for (auto& mine : s.env)
            if (mine.first == e.first) {
                mine.second = e.second;
                replaced = true;
            }
        // The search covers names added earlier in this loop too, so a name repeated in env keeps
        // its last value.
        if (!replaced)
            s.env.push_back(e);
    }
    s.unsetEnv = {"KAVREL_PORTS", "COMSPEC"};
    caller = std::make_unique<PtyProcess>(s);
    return *caller;
}

// Needs a started editor. Closing the master hangs up the terminal for the door; the -1 makes a
// second call do nothing.
void StandInHost::hangUp()
{
    if (caller->master >= 0) {
        ::close(caller->master);
        caller->master = -1;
    }
}

int StandInHost::wait(int timeoutMs)
{
    // Kept for posted, where the Synchronet style accepts only 0; a timeout's -1 therefore posts
    // nothing.
    exitCode = caller->wait(timeoutMs);
    return exitCode;
}

// An empty message file still yields an empty string; nullopt means nothing would be posted.
std::optional<std::string> StandInHost::posted() const
{
    std::string msg = nodeFolder() + "/" + messageFileName();
    struct stat st;
    if (stat(msg.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    std::string bytes = readFile(msg);
    switch (style) {
    case HostStyle::QuickBbs:
        break;
    case HostStyle::Wwiv:
        // An unedited quote is not a reply: stamped 1000 and still 1000 it is dropped, at 1005 it
        // is posted. A new message skips the test.
        if (replying && static_cast<long>(st.st_mtime) == stampBefore)
            return std::nullopt;
        break;
    case HostStyle::Synchronet:
        if (exitCode != 0)
            return std::nullopt;
        if (replying && static_cast<long>(st.st_mtime) == stampBefore)
            return std::nullopt;
        break;
    }
    return bytes;
}
