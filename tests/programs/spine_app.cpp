// A tiny application for the program-entry tests. Its hooks log what they do;
// SPINE_MODE picks how the frame loop ends and what is left behind:
//   update_false_first  update returns false on the first turn
//   render_false_3      render returns false on the third frame
//   leak                ends after one frame leaving two blocks allocated
//   fatal               logs an error in the second update
#include <cstdlib>
#include <cstring>

#include "korvo/korvo.h"
#include "korvo/log.h"
#include "korvo/memory.h"

namespace {
const char* mode() {
    const char* m = getenv("SPINE_MODE");
    return m ? m : "";
}
bool is(const char* m) { return strcmp(mode(), m) == 0; }
int frames = 0;
}  // namespace

void korvo_preinit(void) { LOG_INFO("hook preinit"); }

bool korvo_init(int argc, char** argv) {
    LOG_INFO("hook init %d %s", argc, argc > 1 ? argv[1] : "-");
    LOG_INFO("params %d", params_count());
    if (is("leak")) {
        MEM_ALLOC(100);
        MEM_ALLOC(23);
    }
    return true;
}

bool korvo_update(void) {
    ++frames;
    LOG_INFO("hook update %d", frames);
    if (is("update_false_first")) return false;
    if (is("fatal") && frames == 2) LOG_ERROR("bad %d", 3);
    return true;
}

bool korvo_render(void) {
    LOG_INFO("hook render %d", frames);
    if (is("render_false_3")) return frames < 3;
    if (is("fatal")) return true;
    return false;
}

void korvo_close(void) { LOG_INFO("hook close"); }
