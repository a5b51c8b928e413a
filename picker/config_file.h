// Which selvane.cfg the door reads: the current folder's, as always; when
// there is none there (a host that runs selvane as its message editor from
// the node's folder), the one in $SELVANE_CONFIG_DIR, then the one in the
// installed configuration folder.  selvane.ini is read beside it.
#pragma once

#include "doorkit/text.h"

// The folder the build installs the configuration in (sysconfdir/selvane).
const char* installedConfigFolder();
// The configuration file's name for door.configFileName; "selvane.cfg" (so
// today's message) when no folder has one.
Text findConfigFile();
// One line for the log: which file was used and why.
void logConfigFileUsed();
