// One run of the real selvane for the end-to-end tests: a folder with its
// configuration and drop file, the sysop's terminal on a pty and, for a
// remote run, the caller on a real link handed over as COM1.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/editor_record.h"
#include "tests/support/harness.h"

// Bytes as a code-page-437 terminal shows them (control bytes stay controls),
// in UTF-8 for libvterm.
std::string cp437AsUtf8(const std::string& bytes);

struct DoorRun {
    TempDir dir;
    CallerEnd caller;
    std::unique_ptr<PtyProcess> sysop;
    std::string sysopTtyBefore;   // the sysop's terminal as the door found it
    std::string linkTtyBefore;    // the caller's pty link as the host handed it over

    // Configuration lines 1-4 for the kit, then five names and five command lines.
    void configure(const std::vector<std::string>& names, const std::vector<std::string>& commands,
                   const std::string& dropType = "DOOR.SYS", const std::string& eol = "\r\n");
    void writeRaw(const std::string& cfgBytes) { dir.write("selvane.cfg", cfgBytes); }
    // A DOOR.SYS naming COM1 for an ANSI caller with an hour left, at doorSysRate.
    void writeDoorSys(const std::string& graphics = "GR");
    std::string doorSysRate = "38400";

    // The caller on a socket (or a cooked pty, as a host hands one over) as
    // fd 3, mapped to COM1.  COMSPEC: the stand-in editor unless given; "" unsets it.
    void startRemote(const std::vector<std::string>& args, bool ptyLink = false,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     const char* comspec = nullptr);
    // The caller on a cooked pty that the door opens by its path as a serial
    // device (COM1=/dev/pts/N); the test keeps the slave open too.
    void startDevice(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env = {},
                     const char* comspec = nullptr);
    std::string devicePath;
    // The door listening for a telnet caller as COM1 (telnet-listen) on a
    // loopback port; with connect, the caller connects as a telnet client.
    // False when the caller could not connect.
    bool startTelnetListen(const std::vector<std::string>& args, bool connect = true,
                           const std::vector<std::pair<std::string, std::string>>& env = {},
                           const char* comspec = nullptr);
    unsigned listenPort = 0;
    // The door with a descriptor the host hands over as child descriptor
    // `number` (a socket it accepted, say) and no KAVREL_PORTS: the drop file
    // alone says what the link is.  The caller is the test's own business.
    // The caller on the door's stdin and stdout (a cooked pty, as a host that
    // relays one hands it over) and no KAVREL_PORTS; the sysop's screen is
    // KAVREL_CONSOLE's, none unless env says.
    void startOnStdio(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      const char* comspec = nullptr);
    // With hostMadeTerminal, the door's pty (sysop) is its controlling
    // terminal, as a host that relays a pty makes one for its door.
    bool hostMadeTerminal = false;
    void startHandedOver(const std::vector<std::string>& args, int number, int fd,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         const char* comspec = nullptr);
    // The door connecting as COM1 to a host that listens for it on a loopback
    // port (tcp:, with linkPrefix before it, e.g. "utf8:"); the connection
    // becomes the caller.  False when the door did not connect.
    bool startTcpHost(const std::vector<std::string>& args, const std::string& linkPrefix = "",
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      const char* comspec = nullptr);
    // The same over a Unix-domain socket the host listens on in the run's
    // folder (unix:, with linkPrefix before it).
    bool startUnixHost(const std::vector<std::string>& args, const std::string& linkPrefix = "",
                       const std::vector<std::pair<std::string, std::string>>& env = {},
                       const char* comspec = nullptr);
    std::string unixPath;
    // The same with no KAVREL_PORTS: the door is told the host's port by /S.
    bool startSocketHost(const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         const char* comspec = nullptr);
    // The door's TERM ("" leaves it unset), set before a start.
    std::string term = "xterm";
    // The door's end of a socket link takes only this many bytes the caller
    // has not read (0: the system's default), set before startRemote.
    int linkSendBuffer = 0;
    // A local run (/L): the sysop answers the name prompt with Enter.
    void startLocal(const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {},
                    const char* comspec = nullptr);

    // The caller's screen as a code-page-437 terminal shows it: the door sends
    // its bytes unchanged, so high bytes are the PC's characters, not UTF-8.
    VtScreen& callerScreen();
    bool callerWaitFor(const std::string& text, int timeoutMs = 5000);
    bool menuShown(int timeoutMs = 5000);         // both ends (the sysop's only when local)
    void pumpBoth(int ms);
    int finish(int timeoutMs = 10000);             // the door's exit code
    std::string recordPath() const { return dir.file("record.txt"); }
    EditorRecord record() const { return readEditorRecord(recordPath()); }
    bool remote = false;
    std::string cwd;   // the door's current folder; the run's folder when empty

private:
    VtScreen callerView{25, 80};
    size_t callerFed = 0;
};
