// The stack file ("TSV0"): the stack's names, bottom first, each with the
// data its state's save function returned.
#include <cstring>

#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "tamsa/states.h"
#include "tamsa/states_core.h"

namespace {

using namespace states_core;

constexpr uint32_t kStackFileMagic = 0x30565354;  // "TSV0"

struct LoadEntry {
    int slot;
    uint32_t data_offset;
    uint32_t data_length;
};

}  // namespace

void tamsa_states_save(const char* path) {
    lua_State* l = lua();
    FileOwner out{file_create(path)};
    file_write_uint32(out.get(), kStackFileMagic);
    file_write_uint32(out.get(), (uint32_t)size());
    // A save function may change the stack: the file holds it as it was.
    int count = size();
    int stack[TAMSA_MAX_STACK];
    for (int i = 0; i < count; i++) stack[i] = slot_at(i);
    for (int i = 0; i < count; i++) {
        const char* name = slot_name(stack[i]);
        uint32_t name_length = (uint32_t)strlen(name);
        file_write_uint32(out.get(), name_length);
        file_write(out.get(), name, name_length);
        bool saved;
        call(stack[i], F_SAVE, 0, nullptr, &saved);
        if (saved) {
            const char* data = lua_tostring(l, -1);
            uint32_t length = (uint32_t)strlen(data);
            if (length > TAMSA_MAX_STATE_DATA) {
                LOG_WARNING("State %s saved more than %u bytes; its data is dropped", name,
                            TAMSA_MAX_STATE_DATA);
                length = 0;
            }
            file_write_uint32(out.get(), length);
            file_write(out.get(), data, length);
            lua_pop(l, 1);
        } else {
            file_write_uint32(out.get(), 0);
        }
    }
}

bool tamsa_states_load(const char* path) {
    if (!file_exists(path)) return false;
    FileOwner in{file_open(path)};
    FileHandle f = in.get();
    uint32_t size = (uint32_t)file_size(f);
    if (size < 8 || file_read_uint32(f) != kStackFileMagic) return false;
    uint32_t count = file_read_uint32(f);
    if (count == 0) return false;

    // Check the whole file before anything is pushed: a damaged file leaves
    // the stack as it was.
    auto reject = [path](const char* why) {
        LOG_WARNING("Rejected state stack file %s: %s", path, why);
        return false;
    };
    if (count > (uint32_t)(TAMSA_MAX_STACK - states_core::size())) {
        return reject("more states than the stack holds");
    }
    LoadEntry entries[TAMSA_MAX_STACK];
    uint32_t pos = 8;
    uint32_t data_bytes = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (size - pos < 4) return reject("file ends early");
        uint32_t name_length = file_read_uint32(f);
        pos += 4;
        if (name_length == 0 || name_length >= (uint32_t)TAMSA_STATE_NAME_SIZE) {
            return reject("bad state name length");
        }
        if (size - pos < name_length) return reject("file ends early");
        char name[TAMSA_STATE_NAME_SIZE] = {};
        file_read(f, name, name_length);
        pos += name_length;
        int slot = find_slot(name);
        if (strlen(name) != name_length || slot < 0) return reject("unknown state");
        if (size - pos < 4) return reject("file ends early");
        uint32_t data_length = file_read_uint32(f);
        pos += 4;
        if (data_length > TAMSA_MAX_STATE_DATA) return reject("state data too long");
        if (size - pos < data_length) return reject("file ends early");
        entries[i] = {slot, pos, data_length};
        file_seek(f, (long)(pos + data_length));
        pos += data_length;
        data_bytes += data_length + 1;
    }

    BlockOwner<char> data{(char*)MEM_ALLOC(data_bytes)};
    char* text = data.get();
    for (uint32_t i = 0; i < count; i++) {
        file_seek(f, (long)entries[i].data_offset);
        file_read(f, text, entries[i].data_length);
        text[entries[i].data_length] = '\0';
        text += entries[i].data_length + 1;
    }
    in.reset();

    text = data.get();
    for (uint32_t i = 0; i < count; i++) {
        if (!push_loaded(entries[i].slot)) {
            LOG_WARNING("State stack full while loading %s", path);
            break;
        }
        call(entries[i].slot, F_LOAD, 0, text);
        text += entries[i].data_length + 1;
    }
    return true;
}
