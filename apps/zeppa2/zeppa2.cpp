// The game's application hooks. For now a placeholder that runs a few frames
// of the frame loop; the real start-up replaces it as the services arrive.
#include "korvo/korvo.h"
#include "korvo/log.h"

namespace {
constexpr int placeholder_frames = 3;
int frame = 0;
}  // namespace

void korvo_preinit(void) { LOG_INFO("zeppa: preinit"); }

bool korvo_init(int argc, char** argv) {
    (void)argv;
    LOG_INFO("zeppa: init with %d arguments", argc - 1);
    return true;
}

bool korvo_update(void) {
    LOG_INFO("zeppa: update %d", frame);
    return true;
}

bool korvo_render(void) {
    LOG_INFO("zeppa: render %d", frame);
    return ++frame < placeholder_frames;
}

void korvo_close(void) { LOG_INFO("zeppa: close"); }
