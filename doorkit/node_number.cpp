#include "doorkit/node_number.h"

#include "doorkit/door_state.h"

// The highest node the kit holds (nodeNumber is a byte).
constexpr int32_t kHighestNode = 255;
// Enough of a refused text to recognise it; the rest of a long line adds nothing.
constexpr int kQuotedMax = 40;

NodeVerdict readNodeText(const Text& text, bool fromSwitch, uint8_t& node)
{
    Text t = trim(text);
    if (!fromSwitch && t.len == 0)
        return nodeUnnamed;
    int32_t value = 0;
    if (!readNumberText(t, value) || value < 0 || value > kHighestNode)
        return nodeRefused;
    if (!fromSwitch && value == 0)
        return nodeUnnamed;
    node = static_cast<uint8_t>(value);
    return nodeNamed;
}

void refuseNode(const Text& text, const char* where)
{
    Text shown = textCopy(trim(text), 1, kQuotedMax);
    Text message = textFrom("HEY! Node \"");
    textAppend(message, shown);
    textAppend(message, textFrom("\" from "));
    textAppend(message, textFrom(where));
    fatalExit(textCat(message, " is not valid! Valid nodes are 1 to 255."));
}
