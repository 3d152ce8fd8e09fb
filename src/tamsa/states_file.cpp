// The stack file ("TSV0"): the stack's names, bottom first, each with the
// data its state's save function returned.
#include <sys/stat.h>

#include <cstring>

#include "korvo/darray.h"
#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "tamsa/states.h"
#include "tamsa/states_core.h"

namespace {

using namespace states_core;

// tamsa_states_save writes this byte by byte, lowest byte first.
constexpr uint32_t kStackFileMagic = 0x30565354;  // "TSV0"

// Where a state's data lies in the file. The checking pass fills it in, so the reading pass can
// seek straight to the data.
struct LoadEntry {
    int slot;
    uint32_t data_offset;
    uint32_t data_length;
};

}  // namespace

void tamsa_states_save(const char* path) {
    lua_State* l = lua();
    // The whole image is gathered first: a state whose save raises an error
    // leaves the old file as it was, and the file is then replaced at once.
    struct Image {
        DArray bytes = darray_create(1, 0);
        ~Image() { darray_free(&bytes); }
        void u32(uint32_t v) {
            // The lowest byte comes first on any host: 0x00000005 becomes the bytes 05 00 00 00.
            uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
            darray_append_multi(&bytes, b, 4);
        }
        void text(const char* p, uint32_t n) { darray_append_multi(&bytes, p, n); }
    } image;
    image.u32(kStackFileMagic);
    image.u32((uint32_t)size());
    // A save function may change the stack: the file holds it as it was.
    int count = size();
    int stack[TAMSA_MAX_STACK];
    for (int i = 0; i < count; i++) stack[i] = slot_at(i);
    for (int i = 0; i < count; i++) {
        const char* name = slot_name(stack[i]);
        uint32_t name_length = (uint32_t)strlen(name);
        image.u32(name_length);
        image.text(name, name_length);
        bool saved;
        call(stack[i], F_SAVE, 0, nullptr, &saved);
        // A state without a save result still gets an entry of length 0, so the name list stays
        // complete. A number result is turned into its text by lua_tostring.
        if (saved) {
            const char* data = lua_tostring(l, -1);
            uint32_t length = (uint32_t)strlen(data);
            if (length > TAMSA_MAX_STATE_DATA) {
                LOG_WARNING("State %s saved more than %u bytes; its data is dropped", name,
                            TAMSA_MAX_STATE_DATA);
                // The entry is kept with empty data because the loader rejects a whole file if any
                // one entry is over the limit.
                length = 0;
            }
            image.u32(length);
            image.text(data, length);
            lua_pop(l, 1);
        } else {
            image.u32(0);
        }
    }
    file_write_replacing(path, image.bytes.data, image.bytes.size);
}

bool tamsa_states_load(const char* path) {
    if (!file_exists(path)) return false;
    FileOwner in{file_open(path)};
    FileHandle f = in.get();
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG_WARNING("Rejected state stack file %s: not a file", path);
        return false;
    }
    uint32_t size = (uint32_t)file_size(f);
    // A file shorter than the 8-byte header, a wrong magic or a count of zero is refused without a
    // warning.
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
    // pos never exceeds size, so each size - pos test gives the bytes left and cannot wrap. For
    // example, size 20 and pos 16 leave exactly 4 bytes, enough for one length.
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
        // The buffer is zero-filled, so a name with a zero byte inside it is caught. A length of 5
        // holding "ab" then a zero gives strlen 2, and the file is rejected.
        if (strlen(name) != name_length || slot < 0) return reject("unknown state");
        if (size - pos < 4) return reject("file ends early");
        uint32_t data_length = file_read_uint32(f);
        pos += 4;
        if (data_length > TAMSA_MAX_STATE_DATA) return reject("state data too long");
        if (size - pos < data_length) return reject("file ends early");
        entries[i] = {slot, pos, data_length};
        file_seek(f, (long)(pos + data_length));
        pos += data_length;
        // One extra byte per entry holds the terminating zero. Sixteen entries of at most 1 MiB +
        // 1 bytes fit easily in 32 bits.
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
    // The file is closed before any state runs its load function.
    in.reset();

    text = data.get();
    for (uint32_t i = 0; i < count; i++) {
        // Capacity was checked above, but a load function may push states itself. If the stack
        // fills, the remaining entries are skipped and the file still counts as loaded.
        if (!push_loaded(entries[i].slot)) {
            LOG_WARNING("State stack full while loading %s", path);
            break;
        }
        call(entries[i].slot, F_LOAD, 0, text);
        text += entries[i].data_length + 1;
    }
    return true;
}
