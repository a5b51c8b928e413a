// Placeholder until the chat lands.
#include "doorkit/chat.h"

void sysopChat() {}
