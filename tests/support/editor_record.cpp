#include "tests/support/editor_record.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/harness.h"

std::string recordEditorBinary() { return RECORD_EDITOR_BIN; }

std::string EditorRecord::field(const std::string& key) const
{
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

EditorRecord readEditorRecord(const std::string& path)
{
    EditorRecord r;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // "arg" may repeat, so its values go into a list in file order; for another key the last
        // line wins.
        if (key == "arg")
            r.args.push_back(value);
        else
            r.fields[key] = value;
    }
    r.present = r.field("done") == "1";
    if (!r.field("pid").empty())
        r.pid = std::stoi(r.field("pid"));
    return r;
}

bool waitForEditorRecord(const std::string& path, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (readEditorRecord(path).present)
            return true;
        usleep(10000);
    }
    return false;
}

static std::string identityOf(const struct stat& st)
{
    char text[80];
    std::snprintf(text, sizeof text, "%lx:%lx:%lx", static_cast<unsigned long>(st.st_dev),
                  static_cast<unsigned long>(st.st_ino), static_cast<unsigned long>(st.st_rdev));
    return text;
}

std::string fileIdentity(int fd)
{
    struct stat st;
    // A real identity has two colons, so "closed" never equals one.
    return fstat(fd, &st) == 0 ? identityOf(st) : "closed";
}

std::string fileIdentity(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? identityOf(st) : "closed";
}

bool processAlive(int pid)
{
    // Signal 0 only tests for existence; zero and negative numbers would address process groups.
    if (pid <= 0 || kill(pid, 0) != 0)
        return false;
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself contain ')', so the state letter is sought after the last one:
    // in "42 (a) b) Z 1" it is Z, two places on.
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}
