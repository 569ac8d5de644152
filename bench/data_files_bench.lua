-- The data-file bench's work in Lua 5.4: n doubles written and read in
-- binary, n integers printed and read back as lines, and n random records
-- of 16 bytes written and read in reverse order. Prints ns per value.
--   data_files_bench.lua write|read|print|input|random n dir
local kind, n, d = arg[1], tonumber(arg[2]), arg[3]
local b, t, r = d .. "/lua_b.bin", d .. "/lua_t.txt", d .. "/lua_r.bin"
local function exists(p) local f = io.open(p, "rb") if f then f:close() return true end return false end
if kind == "read" and not exists(b) then
  local f = io.open(b, "wb") f:write(string.rep(string.pack("<d", 1.5), n)) f:close()
end
if kind == "input" and not exists(t) then
  local f = io.open(t, "wb") for i = 1, n do f:write(i, "\r\n") end f:close()
end
local t0 = os.clock()
if kind == "write" then
  local x = 1.5
  local f = io.open(b, "wb")
  for _ = 1, n do f:write(string.pack("<d", x)) end
  f:close()
elseif kind == "read" then
  local f = io.open(b, "rb")
  local x
  for _ = 1, n do x = string.unpack("<d", f:read(8)) end
  f:close()
elseif kind == "print" then
  local f = io.open(t, "wb")
  for i = 1, n do f:write(i, "\r\n") end
  f:close()
elseif kind == "input" then
  local f = io.open(t, "rb")
  local v
  for _ = 1, n do v = math.tointeger(tonumber(f:read("l"):sub(1, -2))) end
  f:close()
elseif kind == "random" then
  local x = 2.5
  local f = io.open(r, "w+b")
  for i = 1, n do f:seek("set", (i - 1) * 16) f:write(string.pack("<i4d", i, x)) end
  local v
  for i = n, 1, -1 do f:seek("set", (i - 1) * 16) v, x = string.unpack("<i4d", f:read(12)) end
  f:close()
end
print(string.format("%.3f", (os.clock() - t0) * 1e9 / n))
