-- The table loc, and collecting strings for the base file.
local dir = os.tmpname()
os.remove(dir)
os.execute("mkdir -p " .. dir)
local base = "base.loc"
os.remove(base)

-- loc.init(path) alone collects nothing: no base file at close.
loc.init("ignored")
eq(loc.str("Play"), "Play", "pass-through")
loc.close()
eq(io.open(base, "r"), nil, "no base file without the flag")
loc.init("ignored", true)
loc.str("Play")
loc.close()
eq(io.open(base, "r"), nil, "no base file with no_base true")

-- With the flag false the strings asked for reach the base file.
loc.init("ignored", false)
loc.str("Play")
loc.close()
local f = io.open(base, "r")
eq(f ~= nil, true, "base file written")
f:close()
eq(mml.read(base).childs[1].name, "Play", "collected string")
os.remove(base)

-- A language file.
local de = dir .. "/de"
mml.write({name = "loc", value = "de", childs = {{name = "Play", value = "Spielen"}}}, de)
loc.init("ignored")
loc.select(de)
eq(loc.str("Play"), "Spielen", "translated")
loc.select("base")
eq(loc.str("Play"), "Play", "base language")
loc.close()
os.remove(de)
os.remove(dir)
expect_error("string expected", loc.str, nil)
