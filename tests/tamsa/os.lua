-- Additions to os and the absent gamecenter.
eq(gamecenter, nil, "no leaderboard service")
for _, name in ipairs({"open", "alert", "tweet", "facebook_post", "mail"}) do
  eq(select("#", os[name]("x")), 0, name .. " returns nothing")
end
for _, name in ipairs({"has_mail", "has_facebook", "has_twitter"}) do
  eq(os[name](), false, name)
end

local path = os.tmpname()
local f = io.open(path, "w")
f:write("data")
f:close()
local moved = path .. ".moved"
os.move(path, moved:match("[^/]*$"))
eq(io.open(path, "r"), nil, "moved away")
f = io.open(moved, "r")
eq(f:read("*a"), "data", "moved file")
f:close()
eq(select("#", os.remove(moved)), 0, "remove returns nothing")
eq(io.open(moved, "r"), nil, "removed")
eq(select("#", os.remove(moved)), 0, "a missing file raises nothing")
expect_error("string expected", os.remove)
