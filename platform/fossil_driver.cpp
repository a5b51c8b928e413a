// Placeholder until the link driver lands: no port answers, so a remote run
// says it needs a FOSSIL driver.
#include "platform/fossil_driver.h"

static FossilEntry g_installed;

void fossilDriverInstall(FossilEntry entry) { g_installed = entry; }

void int14(FossilRegs& regs)
{
    if (g_installed != nullptr) {
        g_installed(regs);
        return;
    }
    regs.ax = 0;
}

void fossilDriverSuspend() {}
void fossilDriverResume() {}
bool fossilDriverUsesStdout() { return false; }
bool fossilDriverUsesStdin() { return false; }
