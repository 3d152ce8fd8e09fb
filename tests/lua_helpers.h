// Lua helpers every script test runs before its own code: eq(got, want,
// what), near(got, want, what, eps) and expect_error(text, f, ...), which
// raise a script error naming the caller's line when the check fails.
#pragma once

inline constexpr const char* kLuaTestHelpers = R"lua(
function eq(got, want, what)
  if got ~= want then
    error(string.format("%s: got %s, want %s", what or "value", tostring(got), tostring(want)), 2)
  end
end
function near(got, want, what, eps)
  if type(got) ~= "number" or math.abs(got - want) > (eps or 1e-6) then
    error(string.format("%s: got %s, want %s", what or "value", tostring(got), tostring(want)), 2)
  end
end
function expect_error(text, f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("no error, expected: " .. text, 2) end
  if not string.find(tostring(err), text, 1, true) then
    error(string.format("error %q, expected %q", tostring(err), text), 2)
  end
end
)lua";
