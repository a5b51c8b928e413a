// Fuzz target: the editor list, lines 5-14 of selvane.cfg, read by
// loadEditorList from a real file.  Each slot must hold exactly its line as
// the model of the conventions reads it: no trim, no case change, 255
// characters kept, an empty text for a line the file does not have.
#include <cstring>
#include <string>

#include "doorkit/door_state.h"
#include "fuzz/support.h"
#include "picker/editor_list.h"

static bool sameText(Text t, const std::string& s)
{
    return t.len == s.size() && std::memcmp(t.s, s.data(), t.len) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    door.configFileName = textFrom(fileOf(data, size));
    // What a previous input left must not survive into this one.
    for (EditorEntry& e : editors)
        e.name = e.commandLine = textFrom("stale");
    loadEditorList();

    std::vector<std::string> want = modelLines(data, size);
    want.resize(14);
    for (int slot = 0; slot < kEditorSlots; slot++) {
        FUZZ_CHECK(sameText(editors[slot].name, want[4 + slot]));
        FUZZ_CHECK(sameText(editors[slot].commandLine, want[9 + slot]));
    }
    return 0;
}
