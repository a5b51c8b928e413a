// The sysop's chat with the caller, started by Alt-C inside getKey.
#pragma once

void sysopChat();
