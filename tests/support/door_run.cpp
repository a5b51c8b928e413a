/*
 * Launches the real door program on a pty that plays the sysop, gives it a caller over one of
 * several kinds of link, and reads both ends back as screens. The start functions build a
 * SpawnSpec with baseSpec, add what their link needs, and create the PtyProcess; creating it
 * launches the door, so the configuration, drop file, term, cwd and linkSendBuffer have to be in
 * place before. The remote flag tells the later pumps whether there is a caller to read. A test
 * then waits on the screens and ends with finish, which returns the exit code.
 */
#include "tests/support/door_run.h"

#include <cstdio>
#include <functional>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/link_support.h"

// The last line gets its eol too, so "a" and "b" with CR LF come out as a CR LF b CR LF.
static std::string joinLines(const std::vector<std::string>& lines, const std::string& eol)
{
    std::string s;
    for (auto& l : lines)
        s += l + eol;
    return s;
}

void DoorRun::configure(const std::vector<std::string>& names, const std::vector<std::string>& commands,
                        const std::string& dropType, const std::string& eol)
{
    std::vector<std::string> lines = {"Test BBS", "Alpha Beta", dropType, "0"};
    lines.insert(lines.end(), names.begin(), names.end());
    lines.insert(lines.end(), commands.begin(), commands.end());
    writeRaw(joinLines(lines, eol));
}

void DoorRun::writeDoorSys(const std::string& graphics)
{
    std::vector<std::string> lines = {"COM1:", doorSysRate, "8", "1", doorSysRate, "Y", "N", "Y", "Y",
                                      "Jane Doe", "Cincinnati, OH", "513-555-0142", "513-555-0142", "SECRET",
                                      "50", "27", "06/14/26", "3600", "60", graphics};
    dir.write("DOOR.SYS", joinLines(lines, "\r\n"));
}

// The test's env goes in ahead of the entries added here and by the start functions. PtyProcess
// does not merge duplicates, so a name given twice reaches the child twice in that order, and
// glibc's getenv returns the first.
static SpawnSpec baseSpec(const DoorRun& run, const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    SpawnSpec runSpec;
    runSpec.exe = selvaneBinary();
    runSpec.args = args;
    runSpec.cwd = run.cwd.empty() ? run.dir.path : run.cwd;
    runSpec.env = env;
    runSpec.env.push_back({"SELVANE_RECORD", run.recordPath()});
    // An empty term must remove the variable, or the door would inherit the TERM of whoever runs
    // the tests.
    if (run.term.empty())
        runSpec.unsetEnv.push_back("TERM");
    else
        runSpec.env.push_back({"TERM", run.term});
    std::string cs = comspec ? comspec : recordEditorBinary();
    if (cs.empty())
        runSpec.unsetEnv.push_back("COMSPEC");
    else
        runSpec.env.push_back({"COMSPEC", cs});
    return runSpec;
}

void DoorRun::startRemote(const std::vector<std::string>& args, bool ptyLink,
                          const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    remote = true;
    if (ptyLink)
        CallerEnd::ptyPair(caller);
    else
        CallerEnd::socketPair(caller);
    // The buffer size belongs to the socket and not to a process, so setting it on the child's end
    // here still holds for the descriptor the door inherits.
    if (!ptyLink && linkSendBuffer > 0)
        setsockopt(caller.childFd, SOL_SOCKET, SO_SNDBUF, &linkSendBuffer, sizeof linkSendBuffer);
    SpawnSpec runSpec = baseSpec(*this, args, env, comspec);
    runSpec.env.push_back({"KAVREL_PORTS", "COM1=fd:3"});
    // The 3 here and the fd:3 in KAVREL_PORTS have to agree, since PtyProcess copies childFd onto
    // that number in the child.
    runSpec.extraFds.push_back({3, caller.childFd});
    linkTtyBefore = ptyLink ? ttyState(caller.fd) : std::string();  // before the door can touch it
    sysop = std::make_unique<PtyProcess>(runSpec);
    sysopTtyBefore = sysop->sttyAtStart;
    // While the test held its own copy of the door's end, the caller would not see the link close
    // when the door exits.
    caller.closeChildSide();
}

void DoorRun::startDevice(const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    remote = true;
    CallerEnd::ptyPair(caller);
    // The door gets this path and no descriptor, and opens the pty itself.
    devicePath = ttyname(caller.childFd);
    SpawnSpec runSpec = baseSpec(*this, args, env, comspec);
    runSpec.env.push_back({"KAVREL_PORTS", "COM1=" + devicePath});
    linkTtyBefore = ttyState(caller.fd);
    sysop = std::make_unique<PtyProcess>(runSpec);
    sysopTtyBefore = sysop->sttyAtStart;
}

bool DoorRun::startTelnetListen(const std::vector<std::string>& args, bool connect,
                                const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    // Without a caller there is no descriptor to read, so the pumps must stay on the sysop's side.
    remote = connect;
    listenPort = freeTcpPort();
    SpawnSpec runSpec = baseSpec(*this, args, env, comspec);
    runSpec.env.push_back({"KAVREL_PORTS", "COM1=telnet-listen:127.0.0.1:" + std::to_string(listenPort)});
    sysop = std::make_unique<PtyProcess>(runSpec);
    sysopTtyBefore = sysop->sttyAtStart;
    if (!connect)
        return true;
    caller.fd = connectLoopback(listenPort, 10000);  // it retries until the door listens
    return caller.fd >= 0;
}

void DoorRun::startOnStdio(const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    remote = true;
    CallerEnd::ptyPair(caller);
    SpawnSpec runSpec = baseSpec(*this, args, env, comspec);
    runSpec.unsetEnv.push_back("KAVREL_PORTS");
    runSpec.env.push_back({"KAVREL_CONSOLE", "none"});
    // Only stdin and stdout become the caller's; stderrFd is not touched.
    runSpec.stdinFd = runSpec.stdoutFd = caller.childFd;
    linkTtyBefore = ttyState(caller.fd);
    sysop = std::make_unique<PtyProcess>(runSpec);
    sysopTtyBefore = sysop->sttyAtStart;
    caller.closeChildSide();
}

// Leaves remote as it was, so pumpBoth, menuShown and finish do not read a caller unless the test
// sets the flag.
void DoorRun::startHandedOver(const std::vector<std::string>& args, int number, int fd,
                              const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    SpawnSpec runSpec = baseSpec(*this, args, env, comspec);
    runSpec.unsetEnv.push_back("KAVREL_PORTS");
    runSpec.extraFds.push_back({number, fd});
    // The sysop's terminal, not one the host made for the door: a door that
    // leads its session on its stdio terminal is a pty host's, with the caller there.
    runSpec.controllingTty = hostMadeTerminal;
    sysop = std::make_unique<PtyProcess>(runSpec);
    sysopTtyBefore = sysop->sttyAtStart;
}

// The host listens; the door is started by start(port) and connects.
static bool hostTakesDoor(DoorRun& run, const std::function<void(unsigned)>& start)
{
    run.remote = true;
    // Listening begins before the door starts, so its first attempt to connect finds the socket; a
    // connection made before the accept waits in the queue.
    int host = listenLoopback(run.listenPort);
    start(run.listenPort);
    run.caller.fd = acceptWithin(host, 10000);
    close(host);
    return run.caller.fd >= 0;
}

bool DoorRun::startUnixHost(const std::vector<std::string>& args, const std::string& linkPrefix,
                            const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    remote = true;
    // The socket lies in the run's folder and is removed with it.
    unixPath = dir.file("door.sock");
    int host = listenUnix(unixPath);
    SpawnSpec runSpec = baseSpec(*this, args, env, comspec);
    runSpec.env.push_back({"KAVREL_PORTS", "COM1=" + linkPrefix + "unix:" + unixPath});
    sysop = std::make_unique<PtyProcess>(runSpec);
    sysopTtyBefore = sysop->sttyAtStart;
    caller.fd = acceptWithin(host, 10000);
    close(host);
    return caller.fd >= 0;
}

bool DoorRun::startTcpHost(const std::vector<std::string>& args, const std::string& linkPrefix,
                           const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    // The lambda may capture by reference because hostTakesDoor calls it before returning.
    return hostTakesDoor(*this, [&](unsigned port) {
        SpawnSpec runSpec = baseSpec(*this, args, env, comspec);
        runSpec.env.push_back({"KAVREL_PORTS", "COM1=" + linkPrefix + "tcp:127.0.0.1:" + std::to_string(port)});
        sysop = std::make_unique<PtyProcess>(runSpec);
        sysopTtyBefore = sysop->sttyAtStart;
    });
}

bool DoorRun::startSocketHost(const std::vector<std::string>& args,
                              const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    return hostTakesDoor(*this, [&](unsigned port) {
        // The port is known only once the host listens, so the switch is added to a copy of args
        // here; port 5000 gives /S5000.
        std::vector<std::string> withPort = args;
        withPort.push_back("/S" + std::to_string(port));
        SpawnSpec runSpec = baseSpec(*this, withPort, env, comspec);
        runSpec.unsetEnv.push_back("KAVREL_PORTS");
        sysop = std::make_unique<PtyProcess>(runSpec);
        sysopTtyBefore = sysop->sttyAtStart;
    });
}

void DoorRun::startLocal(const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env, const char* comspec)
{
    SpawnSpec runSpec = baseSpec(*this, args, env, comspec);
    sysop = std::make_unique<PtyProcess>(runSpec);
    sysopTtyBefore = sysop->sttyAtStart;
    // Enter is held back until the prompt shows, so that it answers the name question.
    sysop->waitFor("Enter your name");
    sysop->send("\r");
}

// The ends take turns, so neither is left unread for long. A round counts as 10 ms, 5 for each
// end; a local run reads one end, so 100 ms asked for can pass in about 50.
void DoorRun::pumpBoth(int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        sysop->pump(5);
        if (remote)
            caller.pump(5);
    }
}

std::string cp437AsUtf8(const std::string& bytes)
{
    std::string utf8;
    for (char c : bytes) {
        // Bytes below 80h skip the table, because cp437CodePoint would turn ESC and the other
        // controls into pictures. 82h becomes U+00E9, which is C3 A9.
        uint8_t b = static_cast<uint8_t>(c);
        appendUtf8(utf8, b < 0x80 ? b : cp437CodePoint(b));
    }
    return utf8;
}

// A BBS caller's terminal follows ANSI.SYS, where ED 2 (ESC [2J) also homes
// the cursor; libvterm is told so by a CUP after it.  A sequence cut off at
// the end of what has arrived waits for the rest.
VtScreen& DoorRun::callerScreen()
{
    static const std::string kClear = "\x1b[2J";
    // callerFed counts the received bytes already shown, so each call feeds only the new ones. The
    // received string must not be shortened between calls, as substr throws when callerFed lies
    // past its end.
    std::string fresh = caller.received.substr(callerFed);
    size_t hold = 0;
    // Looks for a tail that is the start of a clear, from one to three bytes: output ending in ESC
    // [ gives a hold of 2.
    for (size_t n = 1; n < kClear.size() && n <= fresh.size(); n++)
        if (fresh.compare(fresh.size() - n, n, kClear, 0, n) == 0)
            hold = n;
    fresh.resize(fresh.size() - hold);
    // Held bytes are not counted, so the next call meets them again in front of what follows.
    callerFed += fresh.size();
    std::string bbs;
    for (size_t at = 0;;) {
        size_t clear = fresh.find(kClear, at);
        if (clear == std::string::npos) {
            bbs += fresh.substr(at);
            break;
        }
        // AB, clear, CD goes on as AB, clear, home, CD.
        bbs += fresh.substr(at, clear - at) + kClear + "\x1b[H";
        at = clear + kClear.size();
    }
    callerView.feed(cp437AsUtf8(bbs));
    return callerView;
}

bool DoorRun::callerWaitFor(const std::string& text, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (callerScreen().contains(text))
            return true;
        pumpBoth(20);
    }
    // One more look, for text that came with the last pump.
    return callerScreen().contains(text);
}

// The prompt with the spinner's first character after it: the spinner draws
// only once the caller can have the whole menu.
static bool promptAndSpinner(const VtScreen& screen)
{
    // The space at the end matters: row drops trailing spaces, so a prompt with nothing after it
    // does not match at all.
    const std::string prompt = "Make your selection: ";
    for (int r = 1; r <= 25; r++) {
        std::string row = screen.row(r);
        size_t at = row.find(prompt);
        if (at != std::string::npos)
            return row.size() > at + prompt.size() && row[at + prompt.size()] != ' ';
    }
    return false;
}

bool DoorRun::menuShown(int timeoutMs)
{
    const std::string prompt = "Make your selection:";
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        pumpBoth(20);
        // callerScreen has to be called in each round, as the call itself feeds the new bytes to
        // the emulator.
        bool callerSees = !remote || promptAndSpinner(callerScreen());
        if (callerSees && promptAndSpinner(sysop->screen))
            return true;
    }
    return false;
}

int DoorRun::finish(int timeoutMs)
{
    // Stays -1 if the door outlives the timeout; it then runs on until PtyProcess is destroyed.
    int code = -1;
    for (int waited = 0; waited < timeoutMs && code < 0; waited += 20) {
        // The caller keeps reading during the wait, because a door blocked on a full link could
        // not exit.
        if (remote)
            caller.pump(5);
        code = sysop->wait(15);
    }
    // Collects what the door sent just before it ended.
    if (remote)
        caller.pump(50);
    return code;
}
