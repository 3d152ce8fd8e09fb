// Function-level script profiler on the interpreter's call and return hooks:
// inclusive time, memory growth and call counts per script function.
#pragma once

#include <lua.hpp>

void profiler_init(lua_State* l);
// Removes the hook, prints the report and frees every record.
void profiler_close(lua_State* l);
// Prints the three rankings to standard output.
void profiler_results(void);
