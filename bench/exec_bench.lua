-- The interpreter bench's statements in Lua: 1000 pairs of
-- a=b*c+d-e and f=a-c*d+e in one function, called 2000 times, on globals
-- (default) or on locals (argument "local"). Prints ns per arithmetic
-- operation.
local mode = arg[1] or "global"
local kind = arg[2] or "integer"
local lines = {}
local pre = mode == "local" and "local a, b, c, d, e, f = 0, 3, 4, 5, 6, 0\n" or ""
for i = 1, 1000 do
  lines[#lines + 1] = "a = b * c + d - e"
  lines[#lines + 1] = "f = a - c * d + e"
end
local source = "return function()\n" .. pre .. table.concat(lines, "\n") .. "\nend"
local body = load(source)()
if kind == "integer" then b, c, d, e = 3, 4, 5, 6 else b, c, d, e = 3.5, 4.25, 5.5, 6.75 end
a, f = 0, 0
-- 2000 rounds in 20 batches of 100: the best batch counts, so that a busy
-- machine disturbs the figure less.
local rounds, best = 100, math.huge
for _ = 1, 20 do
  local t0 = os.clock()
  for _ = 1, rounds do body() end
  local t = os.clock() - t0
  if t < best then best = t end
end
print(string.format("%.3f", best * 1e9 / (rounds * 2000 * 3)))
