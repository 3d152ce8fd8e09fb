// Script profiler (records arrive with the dictionary).
#include "tamsa/profiler.h"

void profiler_init(lua_State* l) { (void)l; }
void profiler_close(lua_State* l) { (void)l; }
void profiler_results(void) {}
