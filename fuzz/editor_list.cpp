// Fuzz target: the editor list, lines 5-14 of selvane.cfg, read from a real
// file in the kit's read of its lines 1-4, as the door reads it.  Each slot must hold exactly its line as
// the model of the conventions reads it: no trim, no case change, 255
// characters kept, an empty text for a line the file does not have.
#include <cstring>
#include <string>

#include "doorkit/door_config.h"
#include "doorkit/door_state.h"
#include "fuzz/support.h"
#include "picker/editor_list.h"

static bool sameText(Text t, const std::string& s)
{
    return t.len == s.size() && std::memcmp(t.s, s.data(), t.len) == 0;
}

// Lines 1-4 the kit accepts, so every input reaches the list.
static const char kKitLines[] = "Board\r\nAlpha Beta\r\nLOCAL\r\n0\r\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string file = std::string(kKitLines) + std::string(reinterpret_cast<const char*>(data), size);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file.data());
    door.configFileName = textFrom(fileOf(bytes, file.size()));
    door.configLinesHook = readEditorList;
    // What a previous input left must not survive into this one.
    for (EditorEntry& e : editors)
        e.name = e.commandLine = textFrom("stale");
    loadDoorConfig();

    std::vector<std::string> want = modelLines(bytes, file.size());
    want.resize(14);
    for (int slot = 0; slot < kEditorSlots; slot++) {
        FUZZ_CHECK(sameText(editors[slot].name, want[4 + slot]));
        FUZZ_CHECK(sameText(editors[slot].commandLine, want[9 + slot]));
    }
    return 0;
}
