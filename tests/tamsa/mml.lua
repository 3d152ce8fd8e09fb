-- The table mml: documents as nested tables, both ways.

-- Reading: a root with two children, each without children.
local d = mml.read_str('(root _ (a 1) (b "two words"))')
eq(d.name, "root", "root name")
eq(d.value, "_", "root value")
eq(#d.childs, 2, "children")
eq(d.childs[1].name, "a", "first child")
eq(d.childs[1].value, "1", "values stay text")
eq(d.childs[1].childs, nil, "a leaf has no childs")
eq(d.childs[2].value, "two words", "quoted value")

expect_error("Unable to read mml from string", mml.read_str, "(root")
expect_error("Unable to read mml from string", mml.read_str, "")

-- Writing: a table without childs is one node; numbers become text; the
-- text reads back to the same tree.
eq(mml.read_str(mml.write_str({name = "x", value = "y"})).childs, nil, "single node")
local doc = {name = "level", value = 3, childs = {
  {name = "ball", value = "w", childs = {{name = "pos", value = "1,2"}}},
  {name = "note", value = "a (b) \"c\" # d"},
}}
local back = mml.read_str(mml.write_str(doc))
eq(back.value, "3", "number written as text")
eq(back.childs[1].childs[1].value, "1,2", "grandchild")
eq(back.childs[2].value, "a (b) \"c\" # d", "special characters survive")
eq(mml.read_str(mml.write_str({name = "x", value = "y", childs = 7})).childs, nil,
   "childs that is not a table means no children")

-- Files.
local path = os.tmpname()
mml.write(doc, path)
eq(mml.read(path).childs[1].childs[1].name, "pos", "file round trip")
local f = io.open(path, "w")
f:write("(broken")
f:close()
expect_error("Unable to read mml from file", mml.read, path)
os.remove(path)

-- Nodes the writer cannot express.
expect_error("node without a name given to mml.write_str", mml.write_str, {value = "v"})
expect_error("node without a value given to mml.write_str", mml.write_str,
             {name = "n", value = "v", childs = {{name = "c"}}})
expect_error("child that is not a table given to mml.write_str", mml.write_str,
             {name = "n", value = "v", childs = {"c"}})
expect_error("table expected", mml.write_str, "text")

-- A table that contains itself, and one nested too deeply, are script
-- errors; nothing is written.
local cyclic = {name = "a", value = "b", childs = {}}
cyclic.childs[1] = {name = "c", value = "d", childs = {cyclic}}
expect_error("cyclic table given to mml.write", mml.write, cyclic, path)
eq(io.open(path, "r"), nil, "nothing written")
local deep = {name = "n", value = "0"}
local at = deep
for i = 1, 5000 do
  at.childs = {{name = "n", value = tostring(i)}}
  at = at.childs[1]
end
expect_error("table nested too deeply given to mml.write_str", mml.write_str, deep)
-- A table used twice, not inside itself, is written twice.
local shared = {name = "s", value = "v"}
eq(#mml.read_str(mml.write_str({name = "r", value = "v", childs = {shared, shared}})).childs, 2,
   "shared child")

-- Reading a document far deeper than the interpreter's stack.
local parts = {}
for i = 1, 20000 do parts[#parts + 1] = "(n " .. i .. " " end
local text = table.concat(parts) .. string.rep(")", 20000)
local node, depth = mml.read_str(text), 1
while node.childs do
  node = node.childs[1]
  depth = depth + 1
end
eq(depth, 20000, "deep document read whole")
eq(node.value, "20000", "deepest value")
